#pragma once

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <cstdlib>

// A picture a test takes to be looked at: written only where ZU_TEST_PICTURES names a folder,
// so that a run leaves no file behind. False for an empty picture or one not written.
inline bool KeepTestPicture(const QImage& image, const QString& fileName)
{
    if (image.isNull()) return false;
    const char* folder = std::getenv("ZU_TEST_PICTURES");
    if (folder == nullptr || *folder == '\0') return true;
    return image.save(QDir(QString::fromLocal8Bit(folder)).filePath(fileName));
}

inline bool KeepTestPicture(const QPixmap& pixmap, const QString& fileName)
{
    return KeepTestPicture(pixmap.toImage(), fileName);
}
