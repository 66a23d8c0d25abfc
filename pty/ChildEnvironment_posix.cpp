/*
 * Copies each environ entry into an owned string; a null environ gives an empty list.
 */
#include <pty/ChildEnvironment.h>

#include <unistd.h>

namespace pty
{

std::vector<std::string> environmentSnapshot()
{
    auto entries = std::vector<std::string> {};
    for (auto** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

} // namespace pty
