/*
 * Builds the text forms declared in the header. Doubles get a forced decimal point, QVariant
 * values are rendered recursively, and records and cases become a type name followed by a field
 * list in parentheses. FieldList joins the name/value pairs with ", " in the order given.
 */
#include "app/qor_app/Utility/TextForm.h"

#include <QVariantList>
#include <QVariantMap>
#include <sstream>

namespace lumora::app {

namespace {

std::string FieldList(TextFields fields)
{
    std::string text;
    bool first = true;
    for (const auto& [name, value] : fields) {
        if (!first)
            text += ", ";
        first = false;
        text += std::string(name) + ": " + value;
    }
    return text;
}

} // namespace

std::string TextOf(double value)
{
    std::ostringstream out;
    out << value;
    std::string text = out.str();
    // Adds ".0" only to plain integers: 3 becomes "3.0", while "2.5", "1e+20", "nan" and "-inf"
    // stay as they are; the "ni" test catches nan and inf.
    if (text.find_first_of(".eE") == std::string::npos && text.find_first_of("ni") == std::string::npos)
        text += ".0";
    return text;
}

std::string TextOf(const QVariant& value)
{
    // An empty QVariant and one holding a null value both print as null.
    if (!value.isValid() || value.isNull())
        return "null";
    switch (value.typeId()) {
    case QMetaType::Bool:
        return TextOf(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return TextOf(value.toDouble());
    case QMetaType::QVariantList:
    // String lists are converted to variant lists, so their elements go through the default case
    // and print as raw, unquoted strings.
    case QMetaType::QStringList: {
        std::string text = "[";
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            text += (i ? ", " : "") + TextOf(list[i]);
        return text + "]";
    }
    case QMetaType::QVariantMap: {
        std::string text = "{";
        const QVariantMap map = value.toMap();
        bool first = true;
        // QVariantMap iterates in key order, so the keys print sorted.
        for (auto it = map.begin(); it != map.end(); ++it) {
            text += (first ? "" : ", ") + it.key().toStdString() + ": " + TextOf(it.value());
            first = false;
        }
        return text + "}";
    }
    default:
        // Every other type, integers and strings included, uses QVariant's own string conversion.
        return value.toString().toStdString();
    }
}

std::string RecordText(std::string_view type, TextFields fields)
{
    return std::string(type) + "(" + FieldList(fields) + ")";
}

std::string CaseText(std::string_view type, std::string_view caseName, TextFields fields)
{
    // Example: CaseText("Shape", "circle", {{"r", "1.0"}}) gives "Shape.circle(r: 1.0)"; with no
    // fields it gives "Shape.circle()".
    return std::string(type) + "." + std::string(caseName) + "(" + FieldList(fields) + ")";
}

} // namespace lumora::app
