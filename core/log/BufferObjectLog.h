#pragma once

#include <support/BufferObject.h>

namespace core::log
{

// The reporter that writes a buffer-object pool's activity under the "BufferObject" category; it
// lives for the whole program.
support::BufferObjectReporter* bufferObjectReporter() noexcept;

} // namespace core::log
