/*
 * Reads a small part of SVG into a PathPicture and draws it with cairo: a single svg root, g
 * groups, paths made of lines and elliptical arcs, circles and ellipses, styled by flat colour
 * fill and stroke properties. Read first parses a stylesheet of plain #id rules, then
 * PathPictureReader walks the markup one tag at a time, keeping a stack of inherited styles and
 * appending one Shape per drawing element. Any element, attribute, value or path command it does
 * not know makes the whole read return nothing instead of part of a picture. Draw fits the view
 * box into the target rect, centred, replays each shape's steps as a cairo path, and fills before
 * stroking. Arcs and ellipses become Bezier curves of at most a quarter turn.
 */
#include "framework/graphics/PathPicture.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace framework {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A number at the start of text (SVG's: an optional sign, digits, a fraction, an exponent),
// consumed from it.
std::optional<double> takeNumber(std::string_view& text) {
    std::string_view rest = text;
    bool plus = false;
    // std::from_chars takes a leading '-' but no '+', so a plus is removed here; "+-" is refused
    // outright.
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
        plus = true;
    }
    if (plus && !rest.empty() && rest.front() == '-') return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // from_chars also reads "inf" and "nan", which isfinite turns away.
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    // rest shares text's buffer, so end measured from text.data() also consumes the sign.
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

// The whole of text as a number, with an optional "px" unit.
std::optional<double> readLength(std::string_view text) {
    text = trim(text);
    // "px" is the only unit accepted; anything else left after the number, such as "12pt", fails
    // the check below.
    if (text.ends_with("px")) text.remove_suffix(2);
    const std::optional<double> value = takeNumber(text);
    return value && text.empty() ? value : std::nullopt;
}

// Commas and whitespace both separate numbers; an empty or all-separator text gives an empty list.
// "0 0 24,24" gives four numbers.
std::optional<std::vector<double>> readNumberList(std::string_view text) {
    std::vector<double> numbers;
    for (;;) {
        while (!text.empty() && (isSpace(text.front()) || text.front() == ','))
            text.remove_prefix(1);
        if (text.empty()) return numbers;
        const std::optional<double> number = takeNumber(text);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "none" (no paint), "#rgb" or "#rrggbb"; false when it is none of them.
bool readPaint(std::string_view text, std::optional<PathPicture::Colour>& paint) {
    text = trim(text);
    if (text == "none") {
        paint.reset();
        return true;
    }
    // Only the two hex forms, 4 or 7 characters including '#'; named colours are refused.
    if (text.size() != 4 && text.size() != 7) return false;
    if (text.front() != '#') return false;
    int digits[6] = {};
    for (size_t i = 1; i < text.size(); ++i)
        if ((digits[i - 1] = hexDigit(text[i])) < 0) return false;
    const auto channel = [&](int index) {
        // A short digit times 17 spreads 0–15 over 0–255, so "#f80" gives 255, 136 and 0, that is
        // 1.0, about 0.533 and 0.0 after the division.
        const int value = text.size() == 4 ? digits[index] * 17 : digits[2 * index] * 16 + digits[2 * index + 1];
        return value / 255.0;
    };
    paint = PathPicture::Colour{channel(0), channel(1), channel(2)};
    return true;
}

bool readOpacity(std::string_view text, double& opacity) {
    const std::optional<double> value = readLength(text);
    // readLength accepts a trailing "px", which an opacity may not have, so the original text is
    // checked for it.
    if (!value || text.find("px") != std::string_view::npos) return false;
    // Out-of-range values are clamped rather than refused: "1.5" gives 1.
    opacity = std::clamp(*value, 0.0, 1.0);
    return true;
}

// Applies one styling property; false when the property or its value is not one this reader
// knows.
bool applyProperty(PathPicture::Style& style, std::string_view name, std::string_view value) {
    value = trim(value);
    if (name == "fill") return readPaint(value, style.fill);
    if (name == "stroke") return readPaint(value, style.stroke);
    if (name == "fill-opacity") return readOpacity(value, style.fillOpacity);
    if (name == "stroke-opacity") return readOpacity(value, style.strokeOpacity);
    if (name == "stroke-width" || name == "stroke-miterlimit") {
        const std::optional<double> number = readLength(value);
        if (!number || *number < 0.0) return false;
        (name == "stroke-width" ? style.strokeWidth : style.miterLimit) = *number;
        // A miter limit below 1 is written to style yet reported as unknown; the callers try
        // properties on a copy, so that write is thrown away.
        return name == "stroke-width" || *number >= 1.0;
    }
    if (name == "stroke-linecap") {
        // Keys are compared as exact, case-sensitive text.
        static const std::map<std::string_view, PathPicture::Cap> caps{
            {"butt", PathPicture::Cap::Butt}, {"round", PathPicture::Cap::Round}, {"square", PathPicture::Cap::Square}};
        const auto found = caps.find(value);
        if (found == caps.end()) return false;
        style.cap = found->second;
        return true;
    }
    if (name == "stroke-linejoin") {
        static const std::map<std::string_view, PathPicture::Join> joins{{"miter", PathPicture::Join::Miter},
                                                                         {"round", PathPicture::Join::Round},
                                                                         {"bevel", PathPicture::Join::Bevel}};
        const auto found = joins.find(value);
        if (found == joins.end()) return false;
        style.join = found->second;
        return true;
    }
    return false;
}

// One property of a stylesheet rule kept as text, applied again to each element whose id matches.
struct Declaration {
    std::string property;
    std::string value;
    bool important = false;
};

// "#id { property: value [!important]; ... }" rules, by id; nothing when the text holds anything
// else.
std::optional<std::map<std::string, std::vector<Declaration>>> readStylesheet(std::string_view text) {
    std::map<std::string, std::vector<Declaration>> rules;
    for (;;) {
        text = trim(text);
        if (text.empty()) return rules;
        const size_t open = text.find('{');
        const size_t close = text.find('}');
        // A closing brace before the next opening one, or a missing brace, is malformed.
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
        const std::string_view selector = trim(text.substr(0, open));
        // Only a single id selector is accepted; any whitespace, comma, combinator, class,
        // pseudo-class, attribute or universal character refuses the whole stylesheet.
        if (selector.size() < 2 || selector.front() != '#' ||
            selector.find_first_of(" \t\r\n,>+~.:[*") != std::string_view::npos)
            return std::nullopt;
        // Rules repeated for one id append to the same list, so later declarations are applied
        // after earlier ones.
        std::vector<Declaration>& declarations = rules[std::string(selector.substr(1))];
        std::string_view body = text.substr(open + 1, close - open - 1);
        text.remove_prefix(close + 1);
        while (!trim(body).empty()) {
            // The last declaration may end without a semicolon; empty declarations between
            // semicolons are skipped.
            const size_t end = std::min(body.find(';'), body.size());
            const std::string_view declaration = body.substr(0, end);
            body.remove_prefix(std::min(end + 1, body.size()));
            if (trim(declaration).empty()) continue;
            const size_t colon = declaration.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            std::string_view value = trim(declaration.substr(colon + 1));
            // Only a trailing "!important" marks a declaration; it is removed before the value is
            // checked.
            const bool important = value.ends_with("!important");
            if (important) value = trim(value.substr(0, value.size() - std::string_view("!important").size()));
            PathPicture::Style probe;
            const std::string_view property = trim(declaration.substr(0, colon));
            // Each value is tried on a throwaway style, so an unknown property or a bad value
            // refuses the stylesheet when it is read, not when it is applied.
            if (!applyProperty(probe, property, value)) return std::nullopt;
            declarations.push_back({std::string(property), std::string(value), important});
        }
    }
}

// The outline of an SVG path's data, in absolute coordinates; nothing when it uses a command
// this reader does not draw (curves) or is malformed.
std::optional<std::vector<PathPicture::Step>> readPathData(std::string_view data) {
    using Step = PathPicture::Step;
    std::vector<Step> steps;
    double x = 0.0, y = 0.0, startX = 0.0, startY = 0.0;
    // The last command letter, kept so that further number groups repeat it without a letter.
    char command = 0;
    const auto skipSeparators = [&] {
        while (!data.empty() && (isSpace(data.front()) || data.front() == ','))
            data.remove_prefix(1);
    };
    const auto number = [&]() -> std::optional<double> {
        skipSeparators();
        return takeNumber(data);
    };
    const auto flag = [&]() -> std::optional<bool> {
        skipSeparators();
        if (data.empty() || (data.front() != '0' && data.front() != '1')) return std::nullopt;
        const bool value = data.front() == '1';
        data.remove_prefix(1);
        return value;
    };
    for (;;) {
        skipSeparators();
        if (data.empty()) return steps;
        if (std::isalpha(static_cast<unsigned char>(data.front()))) {
            command = data.front();
            data.remove_prefix(1);
        } else if (command == 0 || command == 'Z' || command == 'z') {
            return std::nullopt;
        }
        // A lower-case letter makes coordinates relative to the current point; upper case makes
        // them absolute.
        const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
        const double originX = relative ? x : 0.0;
        const double originY = relative ? y : 0.0;
        switch (command) {
        case 'M':
        case 'm':
        case 'L':
        case 'l': {
            const std::optional<double> nx = number(), ny = number();
            if (!nx || !ny) return std::nullopt;
            x = originX + *nx;
            y = originY + *ny;
            const bool move = command == 'M' || command == 'm';
            steps.push_back({move ? Step::Kind::Move : Step::Kind::Line, x, y});
            if (move) {
                startX = x;
                startY = y;
                // Pairs after a move are lines.
                command = relative ? 'l' : 'L';
            }
            break;
        }
        case 'H':
        case 'h':
        case 'V':
        case 'v': {
            const std::optional<double> value = number();
            if (!value) return std::nullopt;
            if (command == 'H' || command == 'h')
                x = originX + *value;
            else
                y = originY + *value;
            steps.push_back({Step::Kind::Line, x, y});
            break;
        }
        // Radii, rotation and flags are stored as written; only the end point is made absolute
        // here.
        case 'A':
        case 'a': {
            const std::optional<double> rx = number(), ry = number(), rotation = number();
            const std::optional<bool> largeArc = flag(), sweep = flag();
            const std::optional<double> nx = number(), ny = number();
            if (!rx || !ry || !rotation || !largeArc || !sweep || !nx || !ny) return std::nullopt;
            x = originX + *nx;
            y = originY + *ny;
            steps.push_back({Step::Kind::Arc, x, y, *rx, *ry, *rotation, *largeArc, *sweep});
            break;
        }
        case 'Z':
        case 'z':
            // The close step carries the subpath's start, so the current point tracked by Draw
            // moves back there.
            steps.push_back({Step::Kind::Close, startX, startY});
            x = startX;
            y = startY;
            break;
        default:
            return std::nullopt;
        }
        // A path must begin with a move; one that starts with a line or an arc is refused.
        if (steps.front().kind != Step::Kind::Move) return std::nullopt;
    }
}

// An SVG elliptical arc from the current point (x1, y1): its centre found by the endpoint-to-
// centre conversion of the SVG implementation notes, then drawn as Bezier curves of at most a
// quarter turn each, as librsvg draws it, so both rasterise the same outline.
void arcTo(cairo_t* cr, double x1, double y1, const PathPicture::Step& arc) {
    const double x2 = arc.x, y2 = arc.y;
    double rx = std::abs(arc.rx), ry = std::abs(arc.ry);
    // An arc that ends where it starts draws nothing.
    if (x1 == x2 && y1 == y2) return;
    // A zero radius turns the arc into a straight line.
    if (rx == 0.0 || ry == 0.0) {
        cairo_line_to(cr, x2, y2);
        return;
    }
    const double phi = arc.rotation * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Moves the chord's half-vector into the ellipse's unrotated frame, centred on the chord's
    // midpoint.
    const double dx = 0.5 * (x1 - x2), dy = 0.5 * (y1 - y2);
    const double x1p = cosPhi * dx + sinPhi * dy;
    const double y1p = -sinPhi * dx + cosPhi * dy;
    // lambda above 1 means the radii cannot span the chord, so both are scaled up by its square
    // root until they just can.
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1.0) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // The flags choose which of the two possible centres is used; max(0) keeps rounding from
    // giving a negative value under the square root when the radii were scaled to fit exactly.
    const double coefficient =
        (arc.largeArc != arc.sweep ? 1.0 : -1.0) * std::sqrt(std::max(0.0, numerator / denominator));
    const double cxp = coefficient * rx * y1p / ry;
    const double cyp = -coefficient * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + 0.5 * (x1 + x2);
    const double cy = sinPhi * cxp + cosPhi * cyp + 0.5 * (y1 + y2);
    const double theta1 = std::atan2((y1p - cyp) / ry, (x1p - cxp) / rx);
    double delta = std::atan2((-y1p - cyp) / ry, (-x1p - cxp) / rx) - theta1;
    // Turns delta so that its sign matches the sweep flag: negative for sweep 0, positive for
    // sweep 1.
    if (!arc.sweep && delta > 0.0) delta -= 2.0 * std::numbers::pi;
    if (arc.sweep && delta < 0.0) delta += 2.0 * std::numbers::pi;

    // The 0.001 keeps an exact quarter turn to one segment. A half turn gives π / (π/2 + 0.001) ≈
    // 1.9987, so two segments.
    const int segments = static_cast<int>(std::ceil(std::abs(delta) / (0.5 * std::numbers::pi + 0.001)));
    const double step = delta / segments;
    const auto point = [&](double x, double y) {
        return std::pair{cx + cosPhi * x - sinPhi * y, cy + sinPhi * x + cosPhi * y};
    };
    for (int i = 0; i < segments; ++i) {
        const double from = theta1 + i * step, to = from + step;
        const double half = 0.5 * step;
        // Equals 4/3·tan(step/4), the control-handle length for a cubic that matches a circular
        // arc of angle step.
        const double t = 8.0 / 3.0 * std::sin(0.5 * half) * std::sin(0.5 * half) / std::sin(half);
        const auto [ax, ay] =
            point(rx * (std::cos(from) - t * std::sin(from)), ry * (std::sin(from) + t * std::cos(from)));
        const double endX = rx * std::cos(to), endY = ry * std::sin(to);
        const auto [bx, by] = point(endX + rx * t * std::sin(to), endY - ry * t * std::cos(to));
        // The last curve ends exactly on the given end point, so rounding in the angle sum does
        // not leave a gap.
        const auto [ex, ey] = i + 1 == segments ? std::pair{x2, y2} : point(endX, endY);
        cairo_curve_to(cr, ax, ay, bx, by, ex, ey);
    }
}

// Four quarter arcs from the rightmost point, clockwise, as librsvg draws an ellipse.
void ellipse(cairo_t* cr, const PathPicture::Step& step) {
    // A zero or negative radius draws nothing.
    if (step.rx <= 0.0 || step.ry <= 0.0) return;
    const double cx = step.x, cy = step.y, rx = step.rx, ry = step.ry;
    cairo_move_to(cr, cx + rx, cy);
    // Bottom, left, top and back to right: clockwise in cairo's downward y.
    const std::pair<double, double> ends[] = {{cx, cy + ry}, {cx - rx, cy}, {cx, cy - ry}, {cx + rx, cy}};
    double x = cx + rx, y = cy;
    for (const auto& [endX, endY] : ends) {
        PathPicture::Step quarter{PathPicture::Step::Kind::Arc, endX, endY, rx, ry, 0.0, false, true};
        arcTo(cr, x, y, quarter);
        x = endX;
        y = endY;
    }
    cairo_close_path(cr);
}

void setSource(cairo_t* cr, const PathPicture::Colour& colour, double opacity) {
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, opacity);
}

}  // namespace

// The document's elements, read one tag at a time, with the styles of the open groups on a stack.
class PathPictureReader {
public:
    PathPictureReader(std::string_view text, std::map<std::string, std::vector<Declaration>> rules)
        : text_(text), rules_(std::move(rules)) {}

    // Text between tags other than whitespace is refused. At the end, the root must have been
    // seen, every element closed, and the view box must be positive.
    std::optional<PathPicture> read() {
        for (;;) {
            const size_t open = text_.find('<');
            if (open == std::string_view::npos) break;
            if (!trim(text_.substr(0, open)).empty()) return std::nullopt;  // character data
            text_.remove_prefix(open);
            if (!readMarkup()) return std::nullopt;
        }
        if (!trim(text_).empty() || !sawRoot_ || !styles_.empty()) return std::nullopt;
        if (picture_.viewWidth_ <= 0.0 || picture_.viewHeight_ <= 0.0) return std::nullopt;
        return std::move(picture_);
    }

private:
    using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

    // false when the terminator is missing, which fails the read.
    bool skipPast(std::string_view end) {
        const size_t found = text_.find(end);
        if (found == std::string_view::npos) return false;
        text_.remove_prefix(found + end.size());
        return true;
    }

    bool readMarkup() {
        if (text_.starts_with("<?")) return skipPast("?>");
        if (text_.starts_with("<!--")) return skipPast("-->");
        // Other declarations, such as a DOCTYPE, are skipped to the first '>'.
        if (text_.starts_with("<!")) return skipPast(">");
        if (text_.starts_with("</")) {
            // The closing tag's name is not read; it pops the innermost open element's style, and
            // a closing tag with nothing open is refused.
            if (!skipPast(">") || styles_.empty()) return false;
            styles_.pop_back();
            return true;
        }
        text_.remove_prefix(1);
        size_t nameEnd = 0;
        while (nameEnd < text_.size() && !isSpace(text_[nameEnd]) && text_[nameEnd] != '/' && text_[nameEnd] != '>')
            ++nameEnd;
        const std::string_view name = text_.substr(0, nameEnd);
        text_.remove_prefix(nameEnd);
        Attributes attributes;
        bool selfClosing = false;
        for (;;) {
            text_ = trimFront(text_);
            if (text_.starts_with("/>")) {
                selfClosing = true;
                text_.remove_prefix(2);
                break;
            }
            if (text_.starts_with(">")) {
                text_.remove_prefix(1);
                break;
            }
            const size_t equals = text_.find('=');
            if (equals == std::string_view::npos) return false;
            const std::string_view attribute = trim(text_.substr(0, equals));
            text_ = trimFront(text_.substr(equals + 1));
            // Values may be quoted with either quote character, and end at the next one of the
            // same kind.
            if (text_.empty() || (text_.front() != '"' && text_.front() != '\'')) return false;
            const size_t close = text_.find(text_.front(), 1);
            if (close == std::string_view::npos || attribute.empty()) return false;
            attributes.emplace_back(attribute, text_.substr(1, close - 1));
            text_.remove_prefix(close + 1);
        }
        if (!element(name, attributes)) return false;
        // element always pushes a style, so a self-closing element removes its own at once.
        if (selfClosing) styles_.pop_back();
        return true;
    }

    static std::string_view trimFront(std::string_view text) {
        while (!text.empty() && isSpace(text.front()))
            text.remove_prefix(1);
        return text;
    }

    // The element's style (pushed for its children) and its shape.
    bool element(std::string_view name, const Attributes& attributes) {
        // The first element must be svg and no later one may be, and nothing may follow once the
        // root is closed.
        if ((name == "svg") == sawRoot_ || (name != "svg" && styles_.empty())) return false;
        sawRoot_ = true;
        // Starts from the parent's style, so unset properties are inherited; the root starts from
        // the default style.
        PathPicture::Style style = styles_.empty() ? PathPicture::Style{} : styles_.back();
        std::map<std::string_view, std::string_view> geometry;
        const std::vector<Declaration>* rules = nullptr;
        for (const auto& [attribute, value] : attributes)
            if (attribute == "id")
                if (const auto found = rules_.find(std::string(value)); found != rules_.end()) rules = &found->second;
        // The user's rules give way to the document's attributes, unless they are important.
        if (rules)
            for (const Declaration& declaration : *rules)
                if (!declaration.important) applyProperty(style, declaration.property, declaration.value);
        for (const auto& [attribute, value] : attributes) {
            // Identity and namespace attributes are accepted but have no effect.
            if (attribute == "id" || attribute == "version" || attribute == "xmlns" || attribute.starts_with("xmlns:"))
                continue;
            PathPicture::Style probe = style;
            // A styling attribute is tried on a copy, so a bad value does not touch style and then
            // falls to the geometry check below.
            if (applyProperty(probe, attribute, value)) {
                style = probe;
                continue;
            }
            static constexpr std::string_view kGeometry[] = {"width", "height", "viewBox", "d", "cx",
                                                             "cy",    "rx",     "ry",      "r"};
            // Any other attribute refuses the whole picture.
            if (std::find(std::begin(kGeometry), std::end(kGeometry), attribute) == std::end(kGeometry)) return false;
            geometry[attribute] = value;
        }
        if (rules)
            for (const Declaration& declaration : *rules)
                if (declaration.important) applyProperty(style, declaration.property, declaration.value);
        // Pushed before the shape checks; if one fails, the whole read ends anyway.
        styles_.push_back(style);

        // Every geometry attribute present must be among names; none of them is required by this
        // check.
        const auto allowed = [&](std::initializer_list<std::string_view> names) {
            return std::all_of(geometry.begin(), geometry.end(), [&](const auto& entry) {
                return std::find(names.begin(), names.end(), entry.first) != names.end();
            });
        };
        const auto length = [&](std::string_view attribute) {
            const auto found = geometry.find(attribute);
            // A missing attribute counts as 0, as SVG treats absent cx, cy and radii.
            return found == geometry.end() ? std::optional<double>(0.0) : readLength(found->second);
        };
        if (name == "svg") return allowed({"width", "height", "viewBox"}) && root(geometry);
        // A group takes only styling attributes.
        if (name == "g") return allowed({});
        if (name == "path") {
            if (!allowed({"d"}) || !geometry.contains("d")) return false;
            std::optional<std::vector<PathPicture::Step>> outline = readPathData(geometry["d"]);
            if (!outline) return false;
            picture_.shapes_.push_back({style, std::move(*outline)});
            return true;
        }
        const bool circle = name == "circle";
        if (circle || name == "ellipse") {
            // A circle uses r for both radii, so it becomes an ellipse step.
            if (!(circle ? allowed({"cx", "cy", "r"}) : allowed({"cx", "cy", "rx", "ry"}))) return false;
            const std::optional<double> cx = length("cx"), cy = length("cy");
            const std::optional<double> rx = length(circle ? "r" : "rx"), ry = length(circle ? "r" : "ry");
            if (!cx || !cy || !rx || !ry || *rx < 0.0 || *ry < 0.0) return false;
            PathPicture::Step step{PathPicture::Step::Kind::Ellipse, *cx, *cy, *rx, *ry};
            picture_.shapes_.push_back({style, {step}});
            return true;
        }
        return false;
    }

    bool root(const std::map<std::string_view, std::string_view>& geometry) {
        if (const auto viewBox = geometry.find("viewBox"); viewBox != geometry.end()) {
            const std::optional<std::vector<double>> box = readNumberList(viewBox->second);
            // A view box must have exactly four numbers.
            if (!box || box->size() != 4) return false;
            picture_.viewLeft_ = (*box)[0];
            picture_.viewTop_ = (*box)[1];
            picture_.viewWidth_ = (*box)[2];
            picture_.viewHeight_ = (*box)[3];
        }
        const auto size = [&](std::string_view attribute, double fallback) -> std::optional<double> {
            const auto found = geometry.find(attribute);
            return found == geometry.end() ? fallback : readLength(found->second);
        };
        // A missing width or height falls back to the view box size just read, or to what picture_
        // already holds when there is none.
        const std::optional<double> width = size("width", picture_.viewWidth_);
        const std::optional<double> height = size("height", picture_.viewHeight_);
        if (!width || !height || *width <= 0.0 || *height <= 0.0) return false;
        picture_.width_ = *width;
        picture_.height_ = *height;
        // Without a view box, the view is the picture's own size.
        if (!geometry.contains("viewBox")) {
            picture_.viewWidth_ = *width;
            picture_.viewHeight_ = *height;
        }
        return true;
    }

    std::string_view text_;
    std::map<std::string, std::vector<Declaration>> rules_;
    std::vector<PathPicture::Style> styles_;
    bool sawRoot_ = false;
    PathPicture picture_;
};

// The stylesheet is checked first; a bad stylesheet refuses the picture before the markup is read.
std::optional<PathPicture> PathPicture::Read(std::string_view svg, std::string_view stylesheet) {
    std::optional<std::map<std::string, std::vector<Declaration>>> rules = readStylesheet(stylesheet);
    if (!rules) return std::nullopt;
    return PathPictureReader(svg, std::move(*rules)).read();
}

void PathPicture::Draw(cairo_t* cr, double left, double top, double width, double height) const {
    if (width <= 0.0 || height <= 0.0) return;
    // Fits the whole view box, keeping its aspect ratio and centring the spare space. A 24×24 view
    // drawn into 48×32 gets scale 32/24 ≈ 1.333 and an x offset of (48 − 32) / 2 = 8.
    const double scale = std::min(width / viewWidth_, height / viewHeight_);
    cairo_save(cr);
    cairo_translate(cr, left + 0.5 * (width - scale * viewWidth_), top + 0.5 * (height - scale * viewHeight_));
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -viewLeft_, -viewTop_);
    for (const Shape& shape : shapes_) {
        cairo_new_path(cr);
        // The current point, needed because an arc step holds only its end point.
        double x = 0.0, y = 0.0;
        for (const Step& step : shape.outline) {
            switch (step.kind) {
            case Step::Kind::Move:
                cairo_move_to(cr, step.x, step.y);
                break;
            case Step::Kind::Line:
                cairo_line_to(cr, step.x, step.y);
                break;
            case Step::Kind::Arc:
                arcTo(cr, x, y, step);
                break;
            case Step::Kind::Ellipse:
                ellipse(cr, step);
                break;
            case Step::Kind::Close:
                cairo_close_path(cr);
                break;
            }
            x = step.x;
            y = step.y;
        }
        const Style& style = shape.style;
        // Fill comes first and preserves the path so that the stroke uses the same outline on top
        // of it.
        if (style.fill) {
            setSource(cr, *style.fill, style.fillOpacity);
            cairo_fill_preserve(cr);
        }
        // A stroke of width 0 is skipped, since cairo would still draw it.
        if (style.stroke && style.strokeWidth > 0.0) {
            setSource(cr, *style.stroke, style.strokeOpacity);
            cairo_set_line_width(cr, style.strokeWidth);
            cairo_set_line_cap(cr, style.cap == Cap::Round    ? CAIRO_LINE_CAP_ROUND
                                   : style.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, style.join == Join::Round   ? CAIRO_LINE_JOIN_ROUND
                                    : style.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(cr, style.miterLimit);
            cairo_stroke_preserve(cr);
        }
        // Drops the path kept by the preserve calls, so the next shape starts empty.
        cairo_new_path(cr);
    }
    // Undoes the transform and the line settings made for these shapes.
    cairo_restore(cr);
}

}  // namespace framework
