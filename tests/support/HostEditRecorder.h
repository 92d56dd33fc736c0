#pragma once

// The host's side of the editor's edits, recorded as the plug-in reports them.

#include "framework/HostContext.h"

#include <string>
#include <vector>

namespace testsupport {

class HostEditRecorder final : public framework::HostEdits {
public:
    struct Edit {
        enum class Kind { Begin, Perform, End } kind;
        int index;
        double value;  // plain units; 0 for begin and end
    };

    void beginEdit(int index) override { edits.push_back({Edit::Kind::Begin, index, 0.0}); }
    void performEdit(int index, double value) override { edits.push_back({Edit::Kind::Perform, index, value}); }
    void endEdit(int index) override { edits.push_back({Edit::Kind::End, index, 0.0}); }

    // The edits as text, one entry each: "begin 3", "perform 3", "end 3".
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const Edit& edit : edits) {
            const char* kind = edit.kind == Edit::Kind::Begin     ? "begin "
                               : edit.kind == Edit::Kind::Perform ? "perform "
                                                                  : "end ";
            lines.push_back(kind + std::to_string(edit.index));
        }
        return lines;
    }

    std::vector<Edit> edits;
};

}  // namespace testsupport
