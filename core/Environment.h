#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace core
{

// Read access to environment variables by name. Code that reads the environment is handed one
// of these rather than asking the platform.
class Environment
{
  public:
    virtual ~Environment() = default;

    // The value (possibly empty) when the variable exists; nothing when it does not exist or
    // cannot be read.
    [[nodiscard]] virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// Reads the process environment on every call.
class LiveEnvironment final: public Environment
{
  public:
    [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;
};

// Keeps the first answer for each name, absence included, for its whole life. The wrapped
// environment must outlive it.
class CachingEnvironment final: public Environment
{
  public:
    explicit CachingEnvironment(Environment const& environment): _environment { environment } {}

    [[nodiscard]] std::optional<std::string> get(std::string_view name) const override;

  private:
    Environment const& _environment;
    mutable std::mutex _mutex;
    mutable std::map<std::string, std::optional<std::string>, std::less<>> _cache;
};

// The process-wide environment: a cache over the live one.
Environment const& processEnvironment();

// Sets a process variable. An empty name, a name with "=" or NUL, a value with NUL or text that is
// not UTF-8 fail with std::errc::invalid_argument; a platform failure with its system error.
// No cache sees the change for a name it has already answered.
std::expected<void, std::error_code> setEnvironmentVariable(std::string_view name, std::string_view value);

// Removes a process variable; removing an absent one succeeds. Errors as for setting.
std::expected<void, std::error_code> unsetEnvironmentVariable(std::string_view name);

// Not empty and without "=" or NUL.
bool isValidEnvironmentName(std::string_view name) noexcept;

} // namespace core
