/*
 * Implements the KR-XT. Its detector hears a high-passed sidechain and uses one attack time and
 * one release time per ratio. Its shared colour stage is scaled to a fixed reference level. Three
 * switch stages (saturation, distortion, warmth) fade in and out by a per-frame ramp step.
 * PolyShaper is the polynomial waveshaper behind the two shaper switches; each instance points at
 * its ShaperConstants and holds its own filter memory. Knob setters recompute the detector
 * settings or the shaper gain. reset designs every filter and then clears all state and snaps the
 * ramps. finishApply runs the switch stages only while any switch is on or still fading, then
 * removes the drive.
 */
#include "engine/models/KrxtModel.h"

#include <algorithm>
#include <cmath>

#include "engine/SubBlock.h"
#include "engine/dsp/KnobTable.h"
#include "engine/dsp/Level.h"
#include "engine/dsp/SoftLimit.h"
#include "engine/dsp/VectorMath.h"
#include "engine/models/KrxtConstants.h"

namespace engine::models {

void PolyShaper::reset(double sampleRate) {
    outputGain_ = dsp::dbToGain(constants_->gainDb);
    lowBandCoefficient_ = dsp::firstOrderCoefficient(constants_->lowBandHz, sampleRate);
    clear();
}

void PolyShaper::clear() { memory_ = ShaperMemory{}; }

void PolyShaper::mixIn(double* const* samples, int channelCount, const double* amounts, const bool* active, int frames,
                       double shaperGain, double dcCoefficient) {
    // Constants and memories in locals, so that they stay in registers over the loop. The
    // polynomial is taken as odd and even parts of the limited magnitude, the odd part given the
    // sign of v, and scaled back by the inverse gain: fewer steps on each frame's path than the
    // powers of v and a division.
    const krxt::ShaperConstants k = *constants_;
    const double lowBandCoefficient = lowBandCoefficient_;
    const double outputGain = outputGain_;
    const double inverseShaperGain = 1.0 / shaperGain;
    const dsp::SoftLimit limit(k.inputRange, k.inputHeadroom);
    ShaperMemory m = memory_;
    for (int i = 0; i < frames; ++i) {
        // Frames where the stages are not running are left untouched and do not advance the
        // low-band or DC filters.
        if (!active[i]) continue;
        const dsp::ChannelPair x = dsp::loadFrame(samples, channelCount, i);
        // Brings the signal to the reference level. At drive 5 the gain is dbToGain(4.9) ≈ 1.758,
        // and at drive 10 it is dbToGain(4.9 - 17.25) ≈ 0.241, so more drive means less gain here.
        const dsp::ChannelPair u = x * shaperGain;
        const dsp::ChannelPair l1 = m.lowBand1.run(u, lowBandCoefficient);
        const dsp::ChannelPair l2 = m.lowBand2.run(l1, lowBandCoefficient);
        // v mixes the weighted direct signal with the low band filtered twice; both first-order
        // sections use the same coefficient.
        const dsp::ChannelPair v = u * k.directWeight + l2;
        // The soft limit works on the magnitude, so the even terms stay non-negative and the odd
        // part takes its sign back from v below.
        const dsp::ChannelPair magnitude = limit.magnitude(dsp::absolute(v));
        const dsp::ChannelPair square = magnitude * magnitude;
        const dsp::ChannelPair odd = (k.oddSquareAmount + k.cubeAmount * magnitude) * square;
        const dsp::ChannelPair even = (k.squareAmount + k.fourthAmount * square) * square;
        const dsp::ChannelPair s = (dsp::withSignOf(odd, v) + even) * inverseShaperGain;
        // The DC blocker takes out the offset left by the even terms before the dry input is added
        // back and the sum is scaled by the shaper's output gain.
        const dsp::ChannelPair shaped = (m.dcBlocker.run(s, dcCoefficient) + x) * outputGain;
        // amounts[i] crossfades: 0 leaves x, and 1 gives the fully shaped signal.
        dsp::storeFrame(samples, channelCount, i, x + (shaped - x) * amounts[i]);
    }
    // Written back once, after the loop, so that the memory reflects only the frames that ran.
    memory_ = m;
}

KrxtModel::KrxtModel()
    : driveDb_(driveTableDb(drive_)), shaperGain_(dsp::dbToGain(krxt::kReferenceDb - driveDb_)),
      saturation_(krxt::kSaturation), distortion_(krxt::kDistortion) {
    // The colour lanes take the same gain, so the colour stage also works at the reference level.
    colour_.coefficients[left_colour::kColourGain] = shaperGain_;
    updateDetectorSettings();
}

// Linear between the 3.45 dB steps: a drive of 2.5 gives -8.625 dB.
double KrxtModel::driveTableDb(double drive) { return dsp::interpolateLinear(krxt::kDriveDb, drive); }

void KrxtModel::setRatio(int ratioIndex) {
    ratioIndex_ = std::clamp(ratioIndex, 0, static_cast<int>(krxt::kRatios.size()) - 1);
    updateDetectorSettings();
}

void KrxtModel::setAttack(double attack) {
    attack_ = attack;
    updateDetectorSettings();
}

void KrxtModel::setRelease(double release) {
    release_ = release;
    updateDetectorSettings();
}

void KrxtModel::setDrive(double drive) {
    drive_ = drive;
    driveDb_ = driveTableDb(drive);
    shaperGain_ = dsp::dbToGain(krxt::kReferenceDb - driveDb_);
    // Drive does not change the detector settings; only the shaper gain and its colour lane follow
    // it.
    colour_.coefficients[left_colour::kColourGain] = shaperGain_;
}

// Only the targets change here; the ramp values move toward them frame by frame in
// runSwitchStages.
void KrxtModel::setSwitches(bool distortion, bool saturation, bool warmth) {
    distortionRamp_.on = distortion;
    saturationRamp_.on = saturation;
    warmthRamp_.on = warmth;
}

void KrxtModel::snapSwitches() {
    saturationRamp_.snap();
    distortionRamp_.snap();
    warmthRamp_.snap();
}

void KrxtModel::updateDetectorSettings() {
    const krxt::RatioBlock& block = krxt::kRatios[ratioIndex_];
    dsp::DetectorSettings s;
    s.attack1Ms = s.attack2Ms = dsp::interpolateGeometric(block.attackMs, attack_);
    s.blend = krxt::kBlend;
    s.knee1Db = s.knee2Db = krxt::kKneeDb;
    s.release1Ms = s.release2Ms = dsp::interpolateGeometric(block.releaseMs, release_);
    s.slowDepth = krxt::kSlowDepth;
    s.slowMs = krxt::kSlowMs;
    detector_.configure(s);
}

void KrxtModel::reset(double sampleRate) {
    sidechain_.designHighPass(krxt::kSidechainHighPassHz, krxt::kSidechainHighPassQ, sampleRate);
    detector_.setSampleRate(sampleRate);
    shaperGain_ = dsp::dbToGain(krxt::kReferenceDb - driveDb_);
    namespace L = left_colour;
    auto& c = colour_.coefficients;
    // Zeroes every lane first, so the kRectifier and kRectified lanes, which the KR-40 uses, stay
    // at 0 here.
    c = {};
    c[L::kLowBand] = dsp::firstOrderCoefficient(krxt::kLowBandHz, sampleRate);
    c[L::kColourGain] = shaperGain_;
    c[L::kDirect] = krxt::kDirectWeight;
    c[L::kOddBase] = krxt::kOddBase;
    c[L::kOddPerDb] = krxt::kOddPerDb;
    c[L::kEvenBase] = krxt::kEvenBase;
    c[L::kEvenPerDb] = krxt::kEvenPerDb;
    c[L::kCubic] = krxt::kCubicAmount;
    colour_.designShared(sampleRate, krxt::kHarmonicRange, krxt::kHarmonicHeadroom, krxt::kEqHz, krxt::kEqGainDb,
                         krxt::kEqQ);

    // At 48 kHz this is 1/960 per frame; the max keeps the step at most 1 for very low rates.
    switchRampStep_ = 1.0 / std::max(0.02 * sampleRate, 1.0);
    // One DC-blocker coefficient, shared by both shapers through mixIn.
    dcCoefficient_ = dsp::firstOrderCoefficient(dsp::kDcBlockerHz, sampleRate);
    saturation_.reset(sampleRate);
    distortion_.reset(sampleRate);
    warmth_.designHighShelf(krxt::kWarmthHz, krxt::kWarmthGainDb, krxt::kWarmthQ, sampleRate);

    updateDetectorSettings();
    // Comes after every filter is designed; it clears their memories and snaps the ramps, so no
    // fade carries over a reset.
    clearState();
}

void KrxtModel::clearState() {
    detector_.clear();
    colour_.clear();
    sidechain_.clear();
    clearSwitchStages();
    snapSwitches();
}

void KrxtModel::clearSwitchStages() {
    saturation_.clear();
    distortion_.clear();
    warmth_.clear();
}

// The switch stages' memories stand still while the stages are off, and wait there for them to
// come back on; they were finite when the stages stopped.
double KrxtModel::memorySize() const {
    const double switchStages =
        switchStagesActive() ? saturation_.memorySize() + distortion_.memorySize() + warmth_.memorySize() : 0.0;
    // The sidechain high-pass counts here, but the detector's memory does not.
    return colour_.memorySize() + sidechain_.memorySize() + switchStages;
}

void KrxtModel::clearMemories() {
    colour_.clear();
    sidechain_.clear();
    // Stages that are off and faded keep their memories, in the same way that memorySize leaves
    // them out.
    if (switchStagesActive()) clearSwitchStages();
}

bool KrxtModel::switchesSettled() const {
    return saturationRamp_.settled() && distortionRamp_.settled() && warmthRamp_.settled();
}

bool KrxtModel::switchStagesActive() const {
    // A stage counts as active while its switch is on or its ramp value is not exactly zero, so a
    // stage that is still fading out still runs.
    return saturationRamp_.on || distortionRamp_.on || warmthRamp_.on || saturationRamp_.value != 0.0 ||
           distortionRamp_.value != 0.0 || warmthRamp_.value != 0.0;
}

void KrxtModel::targetsFromSidechain(const double* const* sidechain, int channelCount, int frames,
                                     double* targetsDb) const {
    // No offset here: the sidechain already carries the driven, high-passed signal.
    dsp::curveTargets(krxt::kRatios[ratioIndex_].curve.reductionDb.data(), sidechain, channelCount, 0.0, 0.0, targetsDb,
                      frames);
}

double KrxtModel::finishApply(double* const* channels, int channelCount, int frames, const double* driveGains,
                              const double* reductionsDb) {
    // The switch stages cost nothing once every switch is off and has faded out.
    if (switchStagesActive()) runSwitchStages(channels, channelCount, frames);
    dsp::removeDrive(channels, channelCount, frames, driveGains);
    return dsp::largestReduction(reductionsDb, frames);
}

// The ramps move once per frame in which the stages run; once every switch is off and faded out
// they stop, and so do the stages.
void KrxtModel::runSwitchStages(double* const* channels, int channelCount, int frames) {
    // Sized for one sub-block, so frames must not exceed kSubBlockFrames.
    bool switchStages[kSubBlockFrames] = {};
    double saturation[kSubBlockFrames] = {};
    double distortion[kSubBlockFrames] = {};
    double warmth[kSubBlockFrames] = {};
    for (int k = 0; k < frames; ++k) {
        // Checked on every frame: once every switch is off and every ramp has reached zero, the
        // rest of the block is skipped.
        switchStages[k] = switchStagesActive();
        if (switchStages[k]) {
            saturationRamp_.step(switchRampStep_);
            distortionRamp_.step(switchRampStep_);
            warmthRamp_.step(switchRampStep_);
        }
        saturation[k] = saturationRamp_.value;
        distortion[k] = distortionRamp_.value;
        warmth[k] = warmthRamp_.value;
    }
    // Saturation runs first, then distortion, then warmth, each working on the output of the one
    // before.
    saturation_.mixIn(channels, channelCount, saturation, switchStages, frames, shaperGain_, dcCoefficient_);
    distortion_.mixIn(channels, channelCount, distortion, switchStages, frames, shaperGain_, dcCoefficient_);
    // Both channels' warmth sections step side by side, their design and states in registers.
    const dsp::BiquadBank::Design warmthDesign = warmth_.design();
    dsp::BiquadBank::PairState warmthState = warmth_.pairState();
    for (int k = 0; k < frames; ++k) {
        if (!switchStages[k]) continue;
        const dsp::ChannelPair y = dsp::loadFrame(channels, channelCount, k);
        const dsp::ChannelPair warmed = warmthDesign.step(y, warmthState.s1, warmthState.s2);
        // The warmth ramp crossfades between the dry frame and the shelved frame.
        dsp::storeFrame(channels, channelCount, k, y + (warmed - y) * warmth[k]);
    }
    // The filter state is written back once, after the loop.
    warmth_.setPairState(warmthState);
}

double KrxtModel::estimateReductionDb(double levelDb) const {
    // Uses the switch targets, not the ramp values, so a switch that is still fading in counts in
    // full. With both shapers on, 1.8378 + 0.460627 = 2.2984 dB is subtracted.
    double reduction = krxt::kRatios[ratioIndex_].curve.lookup(levelDb + driveDb_);
    if (distortionRamp_.on) reduction -= krxt::kDistortion.gainDb;
    if (saturationRamp_.on) reduction -= krxt::kSaturation.gainDb;
    return reduction;
}

}  // namespace engine::models
