#include <pty/ProgramSearch.h>

namespace pty
{

RunnableTest programsIn(ProgramSearch search)
{
    return [search = std::move(search)](std::string_view name) {
        return findProgram(name, search).has_value();
    };
}

RunnableTest programsFor(ProgramHost host, ProgramSearch search)
{
    if (host == ProgramHost::Remote)
        return [](std::string_view) { return false; };
    return programsIn(std::move(search));
}

} // namespace pty
