#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

// An 8-bit picture with a palette, rows stored bottom-up with a stride rounded up to four
// bytes; the brightness bar of the colour wheels is one.
class CDIB {
public:
    // Frees what was held and makes a width x height picture, every pixel index 0.
    bool Create(int width, int height);
    // Entry n of the palette := (triples[3n], triples[3n + 1], triples[3n + 2]).
    void SetPalette(const std::uint8_t* triples);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    int PaletteSize() const { return int(palette_.size()); }
    // Row i counted from the top of the picture.
    std::uint8_t* Row(int i) { return bits_.data() + std::size_t(height_ - 1 - i) * stride_; }
    // The picture as it is drawn.
    QImage ToImage() const;

private:
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    std::vector<QRgb> palette_;
    std::vector<std::uint8_t> bits_;
};
