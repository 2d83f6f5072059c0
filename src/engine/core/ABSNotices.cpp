#include "engine/core/ABSNotices.h"

#include <mutex>
#include <utility>

namespace kova {
namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

TABSNoticeSink& Sink() {
    static TABSNoticeSink sink;
    return sink;
}

} // namespace

TABSNoticeSink SetNoticeSink(TABSNoticeSink sink) {
    std::lock_guard lock(SinkMutex());
    return std::exchange(Sink(), std::move(sink));
}

void ReportNotice(int code, std::string message) noexcept {
    TABSNoticeSink sink;
    {
        std::lock_guard lock(SinkMutex());
        sink = Sink();
    }
    if (!sink) return;
    try {
        sink(TABSNotice{code, std::move(message)});
    } catch (...) {
        // The sink's own trouble; the engine's call goes on as it would without a sink.
    }
}

} // namespace kova
