// Installs the engine's windows (password, questions, messages, wait window) as the engine's
// host hooks, speaking the program's language. Call once the QApplication exists; the previous hooks come back on destruction.
#pragma once

#include "engine/api/ABSHostHooks.h"
#include "engine/core/ABSNotices.h"

#include <QString>

#include <memory>
#include <string_view>

namespace kova::app {

class TfrmWait;

// What the program shows for a text the engine hands its host: the engine's questions and
// messages on opening a file in German, any other text (an error's own message) unchanged.
[[nodiscard]] QString HostText(std::string_view engineText);

class TEngineDialogs {
public:
    TEngineDialogs();
    ~TEngineDialogs();
    TEngineDialogs(const TEngineDialogs&) = delete;
    TEngineDialogs& operator=(const TEngineDialogs&) = delete;

    [[nodiscard]] TfrmWait& WaitWindow() noexcept { return *wait_; }

private:
    std::unique_ptr<TfrmWait> wait_;
    TABSHostHooks previous_;
    TABSNoticeSink previousNoticeSink_;
};

} // namespace kova::app
