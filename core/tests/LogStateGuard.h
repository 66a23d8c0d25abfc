/*
 * Saves the enabled flags of the console and error sinks together with the switch, formatter and
 * sink of each registered category, and restores them on destruction. The entries hold plain
 * pointers, so a category present at construction must outlive the guard.
 */
#pragma once

#include <core/log/Category.h>
#include <core/log/Sink.h>

#include <vector>

namespace core::log
{

// Snapshots the whole logging state and puts it back, so tests may change it freely.
class LogStateGuard
{
  public:
    LogStateGuard():
        _consoleEnabled { consoleSink().enabled }, _errorEnabled { errorSink().enabled }
    {
        for (auto* category: categoryRegistry())
            _saved.push_back({ category, category->disabled, category->formatter, category->sink });
    }

    ~LogStateGuard()
    {
        // A category registered after the snapshot has no entry and is left alone.
        for (auto& entry: _saved)
        {
            entry.category->disabled = entry.disabled;
            entry.category->formatter = entry.formatter;
            entry.category->sink = entry.sink;
        }
        consoleSink().enabled = _consoleEnabled;
        errorSink().enabled = _errorEnabled;
    }

    LogStateGuard(LogStateGuard const&) = delete;
    LogStateGuard& operator=(LogStateGuard const&) = delete;

  private:
    struct Entry
    {
        Category* category;
        bool disabled;
        Formatter formatter;
        Sink* sink;
    };
    bool _consoleEnabled;
    bool _errorEnabled;
    std::vector<Entry> _saved;
};

} // namespace core::log
