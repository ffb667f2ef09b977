/*
 * Loads the plugin library through QPluginLoader and checks each custom widget it offers: its
 * page, its include path, the class named in its XML and the class of the widget it creates.
 */
#include <QPluginLoader>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <gtest/gtest.h>

#include "tests/controls/QtPrinters.h"

namespace {

TEST(DesignerPlugin, OffersTheThreeControlsOnTheStandardPage) {
    QPluginLoader loader(QStringLiteral(TARNEL_DESIGNER_PLUGIN));
    auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(loader.instance());
    ASSERT_NE(collection, nullptr) << loader.errorString().toStdString();

    QStringList names;
    for (QDesignerCustomWidgetInterface* widget : collection->customWidgets()) {
        SCOPED_TRACE(widget->name().toStdString());
        names.append(widget->name());
        EXPECT_EQ(widget->group(), QStringLiteral("Standard"));
        EXPECT_FALSE(widget->isContainer());
        EXPECT_TRUE(widget->includeFile().startsWith(QStringLiteral("controls/")));

        // Reads on to the first widget element. atEnd() also turns true on an error, so malformed
        // XML ends the loop and then shows up in hasError().
        QXmlStreamReader xml(widget->domXml());
        while (!xml.atEnd() && !(xml.isStartElement() && xml.name() == u"widget")) {
            xml.readNext();
        }
        EXPECT_FALSE(xml.hasError());
        EXPECT_EQ(xml.attributes().value(QLatin1String("class")).toString(), widget->name());

        // The created widget gets form as its parent and is deleted with it at the end of each
        // pass.
        QWidget form;
        QWidget* created = widget->createWidget(&form);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(QString::fromLatin1(created->metaObject()->className()), widget->name());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("TColorBtn"), QStringLiteral("TEditDate"),
                                  QStringLiteral("TGetPanel")}));
}

}  // namespace
