/*
 * Declares the classes through which Qt Designer learns about the controls and creates them.
 * Designer loads the collection, takes its list from customWidgets() and asks each entry for its
 * texts, XML and widgets, which that entry answers from its stored Description.
 */
#pragma once

#include <functional>

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// One control on Designer's widget box.
class ControlPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    struct Description {
        QString className;
        QString includeFile;
        QString toolTip;
        // The class named in this XML has to equal className, since Designer matches the two.
        QString domXml;
        // Called for each widget Designer needs, with the parent to give it. It must not be empty,
        // as calling an empty std::function throws.
        std::function<QWidget*(QWidget*)> create;
    };

    ControlPlugin(Description description, QObject* parent);

    QString name() const override { return FDescription.className; }
    QString group() const override;
    QString toolTip() const override { return FDescription.toolTip; }
    QString whatsThis() const override { return FDescription.toolTip; }
    QString includeFile() const override { return FDescription.includeFile; }
    QIcon icon() const override;
    bool isContainer() const override { return false; }
    QWidget* createWidget(QWidget* parent) override { return FDescription.create(parent); }
    bool isInitialized() const override { return FInitialized; }
    // Only sets the flag that isInitialized() reports; the form editor is not used.
    void initialize(QDesignerFormEditorInterface*) override { FInitialized = true; }
    QString domXml() const override { return FDescription.domXml; }

private:
    Description FDescription;
    bool FInitialized = false;
};

// The component package's page of the widget box: "Standard".
class TarnelControlsPlugin : public QObject, public QDesignerCustomWidgetCollectionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit TarnelControlsPlugin(QObject* parent = nullptr);

    QList<QDesignerCustomWidgetInterface*> customWidgets() const override { return FWidgets; }

private:
    // Filled once in the constructor. The entries are owned through QObject parentage, not by this
    // list.
    QList<QDesignerCustomWidgetInterface*> FWidgets;
};
