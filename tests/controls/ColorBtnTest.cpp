/*
 * Renders a colour button off screen and checks individual pixels, along with the conversion
 * between integer colour values and QColor. The fixture gives each button test a fresh 120 by 40
 * button with a known face colour, so the coordinates in the tests depend on that size. Tests
 * change the button's state first and then grab an image, because a grabbed image does not follow
 * later changes.
 */
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/ColorBtn.h"
#include "controls/TColor.h"

namespace {

// Same colour as 15133654, which is 0xE6EBD6: the low byte 0xD6 is red 214, 0xEB is green 235 and
// the high byte 0xE6 is blue 230.
const QColor kFace(214, 235, 230);

QImage render(TColorBtn& button) {
    return button.grab().toImage();
}

// Bounding box of the pixels of one colour inside the button's face.
QRect pixelsOf(const QImage& image, const QColor& color) {
    QRect box;
    // The three outermost pixels on each side are skipped so that edge lines sharing the colour do
    // not stretch the box.
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            // Only exact matches count, so blended pixels at glyph edges are ignored.
            if (image.pixel(x, y) == color.rgb()) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    // Stays a null rectangle when nothing matched, which callers detect with isEmpty().
    return box;
}

struct ColorBtnTest : testing::Test {
    TColorBtn button{QStringLiteral("HHHH")};
    void SetUp() override {
        QFont font = button.font();
        font.setPixelSize(14);
        button.setFont(font);
        button.setButtonColor(fromTColor(15133654));
        button.resize(120, 40);
    }
};

TEST(TColor, ConvertsDelphiColours) {
    EXPECT_EQ(fromTColor(15133654), kFace);
    EXPECT_EQ(fromTColor(0), QColor(Qt::black));
    EXPECT_EQ(fromTColor(0x0000FF), QColor(Qt::red));
    EXPECT_EQ(fromTColor(0xFF0000), QColor(Qt::blue));
    EXPECT_EQ(toTColor(kFace), 15133654);
}

TEST_F(ColorBtnTest, FaceIsFilledWithButtonColorAndCaptionIsCentred) {
    const QImage image = render(button);
    EXPECT_EQ(image.pixel(6, 6), QColor(kFace).rgb());
    // Mirrors (6, 6) from the opposite corner: 119 - 6 and 39 - 6.
    EXPECT_EQ(image.pixel(113, 33), QColor(kFace).rgb());

    const QRect caption = pixelsOf(image, button.palette().color(QPalette::ButtonText));
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_NEAR(caption.center().x(), 60, 2);
    EXPECT_NEAR(caption.center().y(), 20, 3);
}

TEST_F(ColorBtnTest, DisabledCaptionIsEngravedInGrey) {
    // Read before disabling, since palette() follows the enabled state and would then give the
    // disabled group's colour.
    const QColor text = button.palette().color(QPalette::ButtonText);
    button.setEnabled(false);
    const QColor grey = button.palette().color(QPalette::Dark);
    const QImage image = render(button);
    EXPECT_EQ(image.pixel(6, 6), QColor(kFace).rgb());
    EXPECT_TRUE(pixelsOf(image, text).isEmpty());
    const QRect caption = pixelsOf(image, grey);
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_NEAR(caption.center().x(), 60, 2);
}

TEST_F(ColorBtnTest, PressedFaceIsSunkenAndClickIsReported) {
    const QColor light = button.palette().color(QPalette::Light);
    const QColor dark = button.palette().color(QPalette::Dark);
    EXPECT_EQ(render(button).pixel(0, 0), QColor(light).rgb());
    button.setDown(true);
    const QImage pressed = render(button);
    EXPECT_EQ(pressed.pixel(0, 0), QColor(dark).rgb());
    EXPECT_EQ(pressed.pixel(6, 6), QColor(kFace).rgb());
    button.setDown(false);

    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ColorBtnTest, FocusAddsOutlineAndFocusRect) {
    button.show();
    button.activateWindow();
    button.setFocus();
    // Keyboard focus needs an active window, so the test stops here if activation times out.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&button));
    ASSERT_TRUE(button.hasFocus());
    const QImage image = render(button);
    EXPECT_EQ(image.pixel(0, 0), QColor(button.palette().color(QPalette::Shadow)).rgb());
    EXPECT_EQ(image.pixel(8, 8), QColor(kFace).rgb());
}

}  // namespace
