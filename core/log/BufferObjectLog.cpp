/*
 * Forwards each line of buffer-object pool activity to the BufferObject log category, through one
 * shared reporter.
 */
#include <core/log/BufferObjectLog.h>
#include <core/log/MessageBuilder.h>

namespace core::log
{

namespace
{
    class BufferObjectLogReporter final: public support::BufferObjectReporter
    {
      public:
        [[nodiscard]] bool listening() const noexcept override { return BufferObjectLog.listening(); }
        // The line is an argument, not the format, so braces in it stay plain text.
        void write(std::string_view line) override { MessageBuilder(BufferObjectLog).append("{}", line); }
    };
} // namespace

support::BufferObjectReporter* bufferObjectReporter() noexcept
{
    // Stateless: one for every pool and every thread.
    static auto reporter = BufferObjectLogReporter {};
    return &reporter;
}

} // namespace core::log
