#pragma once

// The image types a line needs to keep image fragments in its cells: an image, its rasterized
// placement over a span of cells, and the piece of it shown in one cell. The inline-graphics code
// builds and places them; the grid only stores fragments and reads their layer.

#include <vtengine/grid/Primitives.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vtengine
{

enum class ImageFormat : uint8_t
{
    Auto = 0,
    RGB = 1,
    RGBA = 2,
    PNG = 3,
};

[[nodiscard]] constexpr std::string_view to_string(ImageFormat format) noexcept
{
    switch (format)
    {
        case ImageFormat::Auto: return "Auto";
        case ImageFormat::RGB: return "RGB";
        case ImageFormat::RGBA: return "RGBA";
        case ImageFormat::PNG: return "PNG";
    }
    return "Auto";
}

// Where a rasterized image lies relative to the text.
enum class ImageLayer : uint8_t
{
    Below = 0,
    Replace = 1, // a character written into the cell drops the fragment
    Above = 2,
};

// An immutable image, held by shared ownership.
struct Image
{
    uint32_t id = 0;
    ImageFormat format = ImageFormat::Auto;
    ImageSize size {};
    std::vector<uint8_t> data;
};

// An image fitted into a span of cells.
struct RasterizedImage
{
    std::shared_ptr<Image const> image;
    ImageLayer layer = ImageLayer::Replace;
    GridSize cellSpan {};
    ImageSize cellSize {};
};

// The piece of a rasterized image shown in one cell: the image and the cell's offset inside it.
struct ImageFragment
{
    std::shared_ptr<RasterizedImage const> rasterizedImage;
    CellLocation offset {};

    [[nodiscard]] bool empty() const noexcept { return rasterizedImage == nullptr; }
    [[nodiscard]] ImageLayer layer() const noexcept { return rasterizedImage ? rasterizedImage->layer : ImageLayer::Replace; }
};

} // namespace vtengine
