#include "framework/Parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Parameter, ConstraintAndNormalisation) {
    framework::Parameter::Declaration declaration;
    declaration.kind = framework::Parameter::Kind::Enumeration;
    declaration.name = "Ratio";
    declaration.minimum = 0;
    declaration.maximum = 4;
    declaration.step = 1;
    declaration.defaultValue = 1;
    declaration.displayTexts = {"4", "8", "12", "20", "All"};
    framework::Parameter ratio(declaration);
    EXPECT_EQ(ratio.constrain(2.5), 3.0) << "halves away from zero";
    EXPECT_EQ(ratio.constrain(-3.0), 0.0);
    EXPECT_EQ(ratio.constrain(std::nan("")), 1.0) << "NaN gives the default";
    EXPECT_EQ(ratio.constrain(std::numeric_limits<double>::infinity()), 4.0);
    ratio.setNormalized(0.6);
    EXPECT_EQ(ratio.value(), 2.0);
    EXPECT_EQ(ratio.displayText(), "12");
    EXPECT_EQ(ratio.stepCount(), 4);
}
