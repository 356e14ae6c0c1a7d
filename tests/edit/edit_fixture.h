// Shared pieces of the editing tests: a message recorder on the kernel's message hook, a
// temporary directory cached as the kernel's, and sample helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "klv_messages.h"
#include "klv_tmpfiles.h"
#include "test_support.h"

namespace klv::test {

// Records every message box the kernel shows (through the host's hook) and answers OK.
class MessageLog {
public:
    MessageLog() { KvMsgBoxSetHook(record, this); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    ~MessageLog() { KvMsgBoxSetHook(nullptr, nullptr); }

    std::vector<std::string> texts;
    std::vector<uint32_t> styles;

    [[nodiscard]] bool showed(const std::string& start) const {
        for (const std::string& text : texts) {
            if (text.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }

private:
    static int32_t record(void* context, KLVHWND /*owner*/, const char* text,
                          const char* /*caption*/, uint32_t style) {
        auto* self = static_cast<MessageLog*>(context);
        self->texts.emplace_back(text != nullptr ? text : "");
        self->styles.push_back(style);
        return 1;
    }
};

// Points the kernel's temporary directory at a fresh directory for the scope's life, through a
// "TmpDir" setting read by GetTmpDirFromIni.
class KernelTmpDir {
public:
    KernelTmpDir();
    KernelTmpDir(const KernelTmpDir&) = delete;
    KernelTmpDir& operator=(const KernelTmpDir&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; } // with trailing '/'
    [[nodiscard]] std::string file(const std::string& name) const { return path_ + name; }

private:
    TempDir dir_;
    std::string path_;
};

} // namespace klv::test
