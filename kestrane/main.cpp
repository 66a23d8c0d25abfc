/*
 * Runs the application on the process environment and returns its exit code.
 */
#include <core/Environment.h>
#include <kestrane/ConformanceApp.h>

int main(int argc, char* argv[])
{
    auto application = kestrane::ConformanceApp { core::processEnvironment() };
    return application.run(argc, argv);
}
