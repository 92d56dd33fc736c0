#pragma once

// What a render did over time: the input's and the output's peaks and each stage's gain reduction,
// block by block, taken from the render that writes the output file.
//
// A host hears only the chain's total reduction. The first stage's share is that of a twin instance
// with the same settings and the later stage bypassed: the first stage sees the same samples in both,
// so it reduces alike, and the later stage's share is what remains of the total.

#include "tools/host/VstHost.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace render {

struct ReductionRow {
    double seconds;  // where the block starts
    double inputPeakDb, outputPeakDb;
    double leftStageDb, kr2bDb;  // gain reduction, 0 or more
};

class ReductionTrace {
public:
    // main: the render's instance with its settings applied, before processing starts.
    ReductionTrace(vsthost::Module& module, vsthost::Plugin& main, int sampleRate, int maxBlock, bool sample64,
                   int channels);
    ~ReductionTrace();
    ReductionTrace(const ReductionTrace&) = delete;
    ReductionTrace& operator=(const ReductionTrace&) = delete;

    // Around each block of the render: the input before the main instance processes it in place,
    // with the changes it gets; then the output.
    template <class Sample>
    void beforeBlock(Sample* const* channels, int frames, vst3::IParameterChanges& changes);
    template <class Sample>
    void afterBlock(Sample* const* channels, int frames);

    const std::vector<ReductionRow>& rows() const { return rows_; }

private:
    struct Twin;
    struct Release {
        void operator()(vst3::IGainReductionInfo* info) const { info->release(); }
    };
    using ReductionInfo = std::unique_ptr<vst3::IGainReductionInfo, Release>;

    int sampleRate_;
    int channels_;
    bool kr2bFirst_;
    long long frames_ = 0;
    ReductionInfo mainReduction_;
    std::unique_ptr<Twin> twin_;
    std::vector<ReductionRow> rows_;
};

// The numbers behind the picture: one row per block, tab-separated, with a header line.
std::string reductionTable(const std::vector<ReductionRow>& rows);

// leftStage: the left stage's label, after the model or models it ran.
void drawReduction(const std::vector<ReductionRow>& rows, const std::string& leftStage,
                   const std::vector<std::string>& title, const std::filesystem::path& picture);

}  // namespace render
