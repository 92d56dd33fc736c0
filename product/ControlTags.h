#pragma once

namespace product {

// Control tags by which the idle tick and the meter messages find the editor's controls. The
// audio path posts its meter messages with the meters' tags, so they live here, below the editor.
enum ControlTag : int {
    kTagTitle = 0,
    kTagFooter = 1,
    kTagInputMeter = 2,
    kTagOutputMeter = 3,
    kTagLeftReductionMeter = 4,
    kTagKr2bReductionMeter = 5,
    kTagKeyPill = 6,
};

}  // namespace product
