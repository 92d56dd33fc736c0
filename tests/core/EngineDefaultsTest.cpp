// The engine starts from its own defaults before the first block; they must be the values the
// parameter table declares, or the first block after a reset would jump.
#include "core/EngineParameters.h"

#include <gtest/gtest.h>

#include <array>
#include <variant>

namespace {

using Field =
    std::variant<double engine::EngineParams::*, int32_t engine::EngineParams::*, bool engine::EngineParams::*>;

// Pairs a field's name, for failure messages, with a pointer to that member. Field can hold a
// pointer to a double, int32_t or bool member.
struct NamedField {
    const char* name;
    Field field;
};

TEST(EngineDefaults, EqualTheParameterTableDefaults) {
    // Builds a plain-value array holding each parameter's declared default, in table order.
    std::array<double, product::kNumParams> defaults{};
    for (size_t i = 0; i < defaults.size(); ++i)
        defaults[i] = product::parameterTable()[i].defaultValue;
    const engine::EngineParams fromTable = core::makeEngineParams(defaults);
    // Value-initialisation gives the defaults the engine starts with before any block.
    const engine::EngineParams engineDefaults{};

    using P = engine::EngineParams;
    const NamedField fields[] = {
        {"inputDb", &P::inputDb},
        {"driveDb", &P::driveDb},
        {"ratioIndex", &P::ratioIndex},
        {"attack", &P::attack},
        {"release", &P::release},
        {"leftEnabled", &P::leftEnabled},
        {"peakReduction", &P::peakReduction},
        {"kr2bEnabled", &P::kr2bEnabled},
        {"kr2bLimit", &P::kr2bLimit},
        {"kr2bFirst", &P::kr2bFirst},
        {"outputDb", &P::outputDb},
        {"active", &P::active},
        {"autoGain", &P::autoGain},
        {"leftModelXt", &P::leftModelXt},
        {"xtRatioIndex", &P::xtRatioIndex},
        {"xtDrive", &P::xtDrive},
        {"xtAttack", &P::xtAttack},
        {"xtRelease", &P::xtRelease},
        {"xtDistortion", &P::xtDistortion},
        {"xtSaturation", &P::xtSaturation},
        {"xtWarmth", &P::xtWarmth},
        {"mix", &P::mix},
    };
    // std::visit calls the lambda with the member pointer's actual type, so each field is compared
    // with its own type's equality, and the name marks which field failed.
    for (const NamedField& named : fields)
        std::visit([&](auto member) { EXPECT_EQ(fromTable.*member, engineDefaults.*member) << named.name; },
                   named.field);
}

}  // namespace
