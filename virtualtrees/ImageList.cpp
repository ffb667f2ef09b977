/*
 * Makes one icon per file name, loadable or not, so that an index follows the names' order.
 */
#include "virtualtrees/ImageList.h"

TImageList TImageList::fromFiles(const QStringList& files, QSize size) {
    TImageList list(size);
    for (const QString& file : files)
        list.add(QIcon(file));
    return list;
}

QIcon TImageList::icon(int index) const {
    if (index < 0 || index >= count())
        return {};
    return icons_.at(index);
}
