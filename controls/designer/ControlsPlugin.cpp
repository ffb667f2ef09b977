/*
 * Describes the controls to Qt Designer and creates them on request. The collection's constructor
 * builds a table of descriptions, each with its texts, its starting XML and a factory function,
 * and wraps each entry in a ControlPlugin that answers Designer from it. A further control needs
 * one more entry in that table.
 */
#include "controls/designer/ControlsPlugin.h"

#include <QIcon>

#include "controls/ColorBtn.h"
#include "controls/EditDate.h"
#include "controls/GetPanel.h"
#include "controls/TColor.h"

ControlPlugin::ControlPlugin(Description description, QObject* parent)
    : QObject(parent), FDescription(std::move(description)) {}

QString ControlPlugin::group() const {
    return QStringLiteral("Standard");
}

QIcon ControlPlugin::icon() const {
    return {};
}

namespace {

// The first look of a new control; without a size Designer takes the size hint.
QString widgetXml(const QString& className, const QString& name, int width = 0, int height = 0) {
    // The width alone decides: with a width of 0 the geometry is left out and a given height is
    // ignored.
    const QString geometry = width == 0 ? QString()
                                        : QStringLiteral(
                                              "  <property name=\"geometry\">\n"
                                              "   <rect><x>0</x><y>0</y><width>%1</width>"
                                              "<height>%2</height></rect>\n"
                                              "  </property>\n")
                                              .arg(width)
                                              .arg(height);
    // The three values go in with a single arg call, so a "%1" inside one of them would not be
    // replaced again.
    return QStringLiteral(
               "<ui language=\"c++\">\n <widget class=\"%1\" name=\"%2\">\n%3"
               " </widget>\n</ui>\n")
        .arg(className, name, geometry);
}

}  // namespace

TarnelControlsPlugin::TarnelControlsPlugin(QObject* parent) : QObject(parent) {
    const ControlPlugin::Description descriptions[] = {
        {QStringLiteral("TColorBtn"), QStringLiteral("controls/ColorBtn.h"),
         QStringLiteral("Кнопка с цветом поверхности ButtonColor"),
         widgetXml(QStringLiteral("TColorBtn"), QStringLiteral("ColorBtn1"), 75, 25),
         [](QWidget* parent) {
             auto* button = new TColorBtn(QStringLiteral("ColorBtn1"), parent);
             // The number is 0xE6EBD6 with blue in the high byte, so red is 0xD6, green 0xEB and
             // blue 0xE6.
             button->setButtonColor(fromTColor(15133654));
             return button;
         }},
        {QStringLiteral("TEditDate"), QStringLiteral("controls/EditDate.h"),
         QStringLiteral("Поле ввода даты ДД.ММ.ГГГГ с диапазоном"),
         widgetXml(QStringLiteral("TEditDate"), QStringLiteral("EditDate1")),
         [](QWidget* parent) { return new TEditDate(parent); }},
        {QStringLiteral("TGetPanel"), QStringLiteral("controls/GetPanel.h"),
         QStringLiteral("Панель выбора: код, наименование и кнопка списка"),
         widgetXml(QStringLiteral("TGetPanel"), QStringLiteral("GetPanel1"), 400, 80),
         [](QWidget* parent) { return new TGetPanel(parent); }},
    };
    for (const auto& description : descriptions) {
        // Each plugin is a child of the collection and is deleted with it; the list holds plain
        // pointers.
        FWidgets.append(new ControlPlugin(description, this));
    }
}
