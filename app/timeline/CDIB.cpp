/*
 * Stores palette indices bottom-up in padded rows and turns them the right way up when a QImage is
 * wanted.
 */
#include "timeline/CDIB.h"

bool CDIB::Create(int width, int height)
{
    bits_.clear();
    palette_.clear();
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    // Rounds the row up to four bytes: a width of 5 gives (5 + 3) / 4 * 4 = 8.
    stride_ = (8 * width_ / 8 + 3) / 4 * 4;
    palette_.assign(256, qRgb(0, 0, 0));
    bits_.assign(std::size_t(stride_) * height_, 0);
    return true;
}

// After Create the palette has 256 entries, so triples must hold 768 bytes.
void CDIB::SetPalette(const std::uint8_t* triples)
{
    for (std::size_t n = 0; n < palette_.size(); ++n)
        palette_[n] = qRgb(triples[3 * n], triples[3 * n + 1], triples[3 * n + 2]);
}

QImage CDIB::ToImage() const
{
    QImage image(width_, height_, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(palette_.begin(), palette_.end()));
    for (int i = 0; i < height_; ++i) {
        const std::uint8_t* row = bits_.data() + std::size_t(height_ - 1 - i) * stride_;
        std::copy(row, row + width_, image.scanLine(i));
    }
    return image;
}
