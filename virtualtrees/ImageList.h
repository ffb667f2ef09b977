#pragma once

#include <QIcon>
#include <QList>
#include <QSize>
#include <QStringList>

// A list of same-sized pictures addressed by index, shared by the views that show them.
// Out-of-range indexes give a null icon, so a handler's stray index draws nothing.
class TImageList {
public:
    explicit TImageList(QSize size = QSize(16, 16)) : size_(size) {}

    // Loads one picture per file (SVG or any format Qt reads), in order.
    static TImageList fromFiles(const QStringList& files, QSize size = QSize(16, 16));

    void add(const QIcon& icon) { icons_.append(icon); }
    int count() const { return static_cast<int>(icons_.size()); }
    QSize size() const { return size_; }
    int width() const { return size_.width(); }
    QIcon icon(int index) const;

private:
    QSize size_;
    QList<QIcon> icons_;
};
