#!/usr/bin/env python3
"""Writes the C++ text classes of the application from the per-language
JSON text tables in this folder.

One JSON file per column (en.json ... zh_Hant.json; the Simplified-script
Chinese column is zh.json). Every column must be complete: the generator
never fills a gap from English or from any other column, it fails instead.

    gen_app_localizations.py --input-dir DIR --output-dir DIR   write the sources
    gen_app_localizations.py --input-dir DIR --list-languages   columns and review state
    gen_app_localizations.py --input-dir DIR --list-outputs     files it would write

Standard library only; it never reaches the network.
"""

import argparse
import json
import os
import re
import sys

# The table's keys in their canonical order. FUNCTION keys take one argument
# and store their text as two pieces around it.
TEXT, FUNCTION = "text", "function"
KEYS = [
    ("lzdApplicationName", TEXT), ("lzdBtnCancel", TEXT), ("lzdBtnClose", TEXT),
    ("lzdBtnConnectstart", TEXT), ("lzdBtnCooperate", TEXT), ("lzdBtnDoNotCooperate", TEXT),
    ("lzdBtnNext", TEXT), ("lzdBtnOk", TEXT), ("lzdBtnShare", TEXT),
    ("lzdBtnTryOtherConnection", TEXT), ("lzdCanPinUpToFourProjectors", TEXT),
    ("lzdCap_4Or_6DigitNumber", TEXT), ("lzdCapAudioNeedRestart", TEXT),
    ("lzdCapAutoConnectStatusConnect", TEXT), ("lzdCapAutomaticallyShareScreen", TEXT),
    ("lzdCapBand", TEXT), ("lzdCapCannotUseThe", TEXT), ("lzdCapCause", TEXT),
    ("lzdCapConnectionCode", TEXT), ("lzdCapDiskfull", TEXT), ("lzdCapInputKeyword", TEXT),
    ("lzdCapKeepAppRunning", TEXT), ("lzdCapNicknameNickname", TEXT), ("lzdCapPermissions", TEXT),
    ("lzdCapProfileSaveProfileSaveFor", TEXT), ("lzdCapSaveAnnotationLocation", TEXT),
    ("lzdCapSavefolder", TEXT), ("lzdCapSaveLocation", TEXT), ("lzdCapShowConnectionHistory", TEXT),
    ("lzdCapVersionInfo", TEXT), ("lzdErrAppVersion1", TEXT), ("lzdErrAppVersion2", TEXT),
    ("lzdErrConnectionCode", FUNCTION), ("lzdErrFailConnectPrj", TEXT),
    ("lzdErrFailedSettingFirewall", TEXT), ("lzdErrFailedToOpen", TEXT), ("lzdErrFolderPath", TEXT),
    ("lzdErrStrAppError", TEXT), ("lzdErrStrCannotStartDuetoStarting", TEXT),
    ("lzdErrStrFailSaveReceivedata", TEXT), ("lzdErrStrNetworkError", TEXT),
    ("lzdErrStrNoProjectorWasFound", TEXT), ("lzdErrStrNsDisconnectedFromPrj", TEXT),
    ("lzdErrStrSavefolderSetting", TEXT), ("lzdErrStrWrongKeywordLimit", TEXT),
    ("lzdMenuitemBand_15m", TEXT), ("lzdMenuitemBand_25m", TEXT), ("lzdMenuitemBand_2m", TEXT),
    ("lzdMenuitemBand_4m", TEXT), ("lzdMenuitemBand_7m", TEXT),
    ("lzdMenuitemConectNicnamePj", FUNCTION), ("lzdMenuitemConnectLastPj", TEXT),
    ("lzdMenuitemDisconnect", TEXT), ("lzdMenuitemDisconnectPj", TEXT), ("lzdMenuitemExitApp", TEXT),
    ("lzdMenuitemOpenApp", TEXT), ("lzdMsgANewerVersionAvailable", TEXT),
    ("lzdMsgConnectDirectly", TEXT), ("lzdMsgConnectIp", TEXT), ("lzdMsgDoNotShowAgain", TEXT),
    ("lzdMsgDoYouLike", TEXT), ("lzdMsgEnterConnectionCode", TEXT), ("lzdMsgEnterIpAddresses", TEXT),
    ("lzdMsgIpaddressInvalid", TEXT), ("lzdMsgLimitConnectionCode1", TEXT),
    ("lzdMsgLimitConnectionCode2", TEXT), ("lzdMsgLimitConnectionCode3", FUNCTION),
    ("lzdMsgPopopSelectHere", TEXT), ("lzdMsgPressTheHome", TEXT), ("lzdMsgPrivacyStatement1", TEXT),
    ("lzdMsgPrivacyStatement2", TEXT), ("lzdMsgPrivacyStatement3", TEXT),
    ("lzdMsgPrivacyStatement4", TEXT), ("lzdMsgRecommendSameNetowork", TEXT),
    ("lzdMsgResearchUsageSituation1", TEXT), ("lzdMsgResearchUsageSituation2", TEXT),
    ("lzdMsgResearchUsageSituation3", TEXT), ("lzdMsgResident_1", TEXT), ("lzdMsgResident_2", TEXT),
    ("lzdMsgSetupWizardIntroduction", TEXT), ("lzdMsgSetupWizardSaveLocation1", TEXT),
    ("lzdMsgSetupWizardSaveLocation2", TEXT), ("lzdMsgSetupWizardSaveLocation3", TEXT),
    ("lzdMsgSoftapPassDefaultDonotShow", TEXT), ("lzdMsgSoftapPassDonotShow", TEXT),
    ("lzdMsgSoftapPassInput", TEXT), ("lzdMsgTryFollowingMethods", TEXT), ("lzdMsgTurnOnWifi", TEXT),
    ("lzdMsgUpdate", TEXT), ("lzdMsgUseByAnother", TEXT), ("lzdMsgWifiOff", TEXT),
    ("lzdMultipleProjectorsSameConnectionCode", TEXT), ("lzdQstnDeactivateFireWall", TEXT),
    ("lzdStaticPrivacyStatement", TEXT), ("lzdStaticResearchUsageSituation", TEXT),
    ("lzdStrToolBarTlcpStop", TEXT), ("lzdTitleSettings", TEXT), ("lzdUdAgree", TEXT),
    ("lzdUdDisagree", TEXT), ("lzdUnpinProjectorAndTryAgain", TEXT), ("pqxSwbHistory", TEXT),
    ("pqxSwbStateConnected", TEXT), ("pqxWbBtbOpen", TEXT), ("pqxWbMailSend", TEXT),
    ("etsVerdlgOss", TEXT), ("etsVerdlgPrivacyPolicy", TEXT), ("etsVerdlgSoftwareLicense", TEXT),
    ("menuSetupAuto", TEXT), ("messageWelcomeguide_1", TEXT), ("webWcmDone", TEXT),
]
KIND = dict(KEYS)

# The argument's name of each text function, as the callers see it.
ARGUMENT_NAMES = {
    "lzdErrConnectionCode": "minutes",
    "lzdMsgLimitConnectionCode3": "minutes",
    "lzdMenuitemConectNicnamePj": "nickname",
}

# Columns in table order: (column, class suffix, base column or None).
COLUMNS = [(code, code[0].upper() + code[1:], None) for code in (
    "ar bg ca cs da de el en es fi fr he hr hu id it ja ko ms nl no pl pt ro ru sk sl sv th tr uk vi zh"
).split()] + [("zh_Hans", "ZhHans", "zh"), ("zh_Hant", "ZhHant", "zh")]

# zh_Hans has no file: it is the zh column. zh_Hant takes exactly these keys
# from zh and must not list them.
NO_FILE = {"zh_Hans"}
INHERITED = {
    "zh_Hant": [
        "lzdApplicationName", "lzdBtnCancel", "lzdMenuitemBand_2m", "lzdMenuitemBand_4m",
        "lzdMenuitemBand_7m", "lzdMenuitemBand_15m", "lzdMenuitemBand_25m", "lzdMsgUpdate",
        "lzdStrToolBarTlcpStop", "lzdUdAgree", "lzdUdDisagree",
    ],
}
METADATA = {"_reviewed"}
PIECES = ("before", "after")


class TableError(Exception):
    pass


def class_name(suffix):
    return "AppLocalizations" + suffix


def read_column(input_dir, column):
    path = os.path.join(input_dir, column + ".json")
    try:
        with open(path, "rb") as handle:
            raw = handle.read()
    except OSError as error:
        raise TableError(f"{column}: cannot read {path}: {error.strerror}")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        raise TableError(f"{column}: {path} is not UTF-8 ({error.reason} at byte {error.start})")

    def no_duplicates(pairs):
        seen = set()
        for name, _ in pairs:
            if name in seen:
                raise TableError(f"{column}: name \"{name}\" appears twice")
            seen.add(name)
        return dict(pairs)

    try:
        data = json.loads(text, object_pairs_hook=no_duplicates)
    except json.JSONDecodeError as error:
        raise TableError(f"{column}: {path} is not valid JSON: {error}")
    if not isinstance(data, dict):
        raise TableError(f"{column}: the file must hold one JSON object")
    return data


# Who re-read a column: its own translator ("self") or a second reader who
# did not write it. A column is only independently reviewed with the latter.
REVIEW_ROLES = ("self", "second reader")


def check_reviewed(column, value):
    """The column's review records as [(date, role)], in the file's order."""
    shape = f"{column}: \"_reviewed\" must be a list of {{\"date\": \"YYYY-MM-DD\", \"role\": \"self\" or \"second reader\"}}"
    if not isinstance(value, list) or not value:
        raise TableError(shape)
    records = []
    for record in value:
        if (not isinstance(record, dict) or set(record) != {"date", "role"}
                or not isinstance(record["date"], str) or not re.fullmatch(r"\d{4}-\d{2}-\d{2}", record["date"])
                or record["role"] not in REVIEW_ROLES):
            raise TableError(shape)
        records.append((record["date"], record["role"]))
    return records


def review_state(records):
    """The listing's words for a column's review records."""
    if not records:
        return "NOT reviewed"
    def latest(role):
        dates = [date for date, r in records if r == role]
        return max(dates) if dates else None
    self_date, second_date = latest("self"), latest("second reader")
    parts = [f"self-reviewed {self_date}" if self_date else "no self-review"]
    parts.append(f"second reader {second_date}" if second_date else "no second reader")
    return ", ".join(parts)


def check_text(column, key, value):
    if not isinstance(value, str):
        raise TableError(f"{column}: \"{key}\" must be a string")
    if value == "":
        raise TableError(f"{column}: \"{key}\" is empty")
    return value


def check_function(column, key, value):
    if not isinstance(value, dict):
        raise TableError(f"{column}: \"{key}\" must be an object with \"before\" and/or \"after\"")
    unknown = set(value) - set(PIECES)
    if unknown:
        raise TableError(f"{column}: \"{key}\" has an unknown piece \"{sorted(unknown)[0]}\"")
    if not value:
        raise TableError(f"{column}: \"{key}\" has neither \"before\" nor \"after\"")
    pieces = {}
    for piece in PIECES:
        if piece in value:
            if not isinstance(value[piece], str):
                raise TableError(f"{column}: \"{key}\".{piece} must be a string")
            if value[piece] == "":
                raise TableError(f"{column}: \"{key}\".{piece} is empty (leave an absent piece out)")
            pieces[piece] = value[piece]
    return pieces


def load_column(input_dir, column):
    """The column's own texts, checked; returns (texts, review records)."""
    data = read_column(input_dir, column)
    inherited = set(INHERITED.get(column, []))
    reviewed = []
    texts = {}
    order = []
    for name, value in data.items():
        if name.startswith("_"):
            if name not in METADATA:
                raise TableError(f"{column}: unknown metadata name \"{name}\"")
            reviewed = check_reviewed(column, value)
            continue
        if name not in KIND:
            raise TableError(f"{column}: unknown key \"{name}\"")
        if name in inherited:
            raise TableError(f"{column}: \"{name}\" is inherited from zh and must not be listed")
        if KIND[name] == TEXT:
            texts[name] = check_text(column, name, value)
        else:
            texts[name] = check_function(column, name, value)
        order.append(name)
    for key, _ in KEYS:
        if key not in texts and key not in inherited:
            raise TableError(f"{column}: missing key \"{key}\" (no column falls back to another)")
    expected_order = [key for key, _ in KEYS if key not in inherited]
    if order != expected_order:
        first = next(i for i, (a, b) in enumerate(zip(order, expected_order)) if a != b)
        raise TableError(f"{column}: keys out of order at \"{order[first]}\" "
                         f"(expected \"{expected_order[first]}\")")
    return texts, reviewed


def load_table(input_dir):
    table = {}
    for column, _, _ in COLUMNS:
        if column in NO_FILE:
            continue
        table[column] = load_column(input_dir, column)
    stray = sorted(f for f in os.listdir(input_dir)
                   if f.endswith(".json") and f[:-5] not in table)
    if stray:
        raise TableError(f"{stray[0]}: not a column of the table")
    return table


def list_languages(input_dir):
    """One line per column: who reviewed it and when, or why it is refused.
    Returns (text, whether every column is complete)."""
    lines = []
    complete = True
    for column, suffix, base in COLUMNS:
        if column in NO_FILE:
            lines.append(f"{column:8} {class_name(suffix):24} the {base} column")
            continue
        try:
            _, reviewed = load_column(input_dir, column)
            state = review_state(reviewed)
        except TableError as error:
            complete = False
            state = f"INCOMPLETE: {error}"
        lines.append(f"{column:8} {class_name(suffix):24} {state}")
    return "\n".join(lines) + "\n", complete


# ---- C++ output -------------------------------------------------------------

def cpp_literal(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\"":
            out.append("\\\"")
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            raise TableError(f"control character U+{ord(ch):04X} in a text")
        else:
            out.append(ch)
    return "\"" + "".join(out) + "\""


def declaration(key, override):
    suffix = " const override;" if override else " const = 0;"
    virtual = "" if override else "virtual "
    if KIND[key] == TEXT:
        return f"    {virtual}QString {key}(){suffix}"
    return f"    {virtual}QString {key}(const QString& {ARGUMENT_NAMES[key]}){suffix}"


def definition(cls, key, value):
    if KIND[key] == TEXT:
        return f"QString {cls}::{key}() const\n{{\n    return QStringLiteral({cpp_literal(value)});\n}}\n"
    arg = ARGUMENT_NAMES[key]
    body = []
    lengths = [f"{arg}.size()"]
    for piece in PIECES:
        if piece in value:
            body.append(f"    static constexpr char16_t {piece}[] = u{cpp_literal(value[piece])};")
            lengths.append(f"qsizetype(std::size({piece}) - 1)")
    body.append("    QString text;")
    body.append(f"    text.reserve({' + '.join(lengths)});")
    if "before" in value:
        body.append("    text.append(QStringView(before));")
    body.append(f"    text.append({arg});")
    if "after" in value:
        body.append("    text.append(QStringView(after));")
    body.append("    return text;")
    return f"QString {cls}::{key}(const QString& {arg}) const\n{{\n" + "\n".join(body) + "\n}\n"


GENERATED = "// Generated by gen_app_localizations.py from the JSON text tables. Do not edit.\n"


def main_header():
    keys = "\n".join(declaration(key, False) for key, _ in KEYS)
    return GENERATED + f"""#pragma once
// The application's localized texts: one abstract text object with a
// property per key, one class per language column, the delegate that hands
// an object to the window and the lookup that chooses its class.
#include "AppLocale.h"

#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>

class QObject;

namespace qor_app {{

class AppLocalizations;

// Raised by lookupAppLocalizations for a locale outside the table.
class UnsupportedLocaleError : public std::runtime_error {{
public:
    explicit UnsupportedLocaleError(const std::string& message) : std::runtime_error(message) {{}}
}};

// Stateless: its one instance is AppLocalizations::delegate.
class _AppLocalizationsDelegate {{
public:
    // True when the locale's canonical language is one of the table's languages;
    // script and country play no part.
    bool isSupported(const AppLocale& locale) const;
    // The lookup runs at once, in the caller; the result is complete on return.
    std::shared_ptr<const AppLocalizations> load(const AppLocale& locale) const;
    // A new delegate never by itself makes the window load the texts again.
    bool shouldReload(const _AppLocalizationsDelegate& old) const {{ return false; }}
}};

class AppLocalizations {{
public:
    virtual ~AppLocalizations() = default;

    static constexpr _AppLocalizationsDelegate delegate{{}};

    // The text object of the nearest enclosing text scope of `context`
    // (see AppLocalizationsScope), or null outside any scope.
    static const AppLocalizations* of(const QObject* context);

    // The locales of the table: the language codes in table order, then zh
    // with script Hans and zh with script Hant; no country.
    static const QList<AppLocale>& supportedLocales();

{keys}

protected:
    AppLocalizations() = default;
}};

// A new text object of the class chosen for the locale (the country is never
// consulted); throws UnsupportedLocaleError for a language outside the table.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale);

}} // namespace qor_app
"""


def class_header(column, suffix, base, own_keys):
    cls = class_name(suffix)
    if base is None:
        parent, include = "AppLocalizations", "AppLocalizations.h"
        final = " final"
    else:
        parent = class_name(next(s for c, s, _ in COLUMNS if c == base))
        include = parent + ".h"
        final = " final"
    if column == "zh":
        final = ""  # the two Chinese scripts derive from it
    body = "\n".join(declaration(key, True) for key in own_keys)
    if not own_keys:
        body = "    // Every text is that of the base class."
    return GENERATED + f"""#pragma once
#include "{include}"

namespace qor_app {{

// The {column} column.
class {cls}{final} : public {parent} {{
public:
{body}
}};

}} // namespace qor_app
"""


def class_source(suffix, texts, own_keys):
    cls = class_name(suffix)
    defs = "\n".join(definition(cls, key, texts[key]) for key in own_keys)
    return GENERATED + f"""#include "{cls}.h"

#include <iterator>

namespace qor_app {{

{defs}
}} // namespace qor_app
"""


def table_source():
    includes = "\n".join(f"#include \"{class_name(s)}.h\"" for _, s, _ in COLUMNS)
    languages = [c for c, _, b in COLUMNS if b is None]
    supported = "\n".join(f"        AppLocale(QStringLiteral(\"{c}\"))," for c in languages)
    cases = "\n".join(
        f"    if (language == u\"{c}\")\n        return std::make_unique<{class_name(s)}>();"
        for c, s, b in COLUMNS if b is None)
    names = ", ".join(f"u\"{c}\"" for c in languages)
    return GENERATED + f"""#include "AppLocalizations.h"
{includes}

#include <algorithm>
#include <array>

namespace qor_app {{
namespace {{

constexpr std::array<QStringView, {len(languages)}> kLanguages = {{{names}}};

bool isTableLanguage(const QString& canonicalLanguage)
{{
    return std::find(kLanguages.begin(), kLanguages.end(), QStringView(canonicalLanguage)) != kLanguages.end();
}}

std::string unsupportedLocaleMessage(const AppLocale& locale)
{{
    return "AppLocalizations.delegate failed to load unsupported locale \\"" + locale.toString().toStdString()
        + "\\". This most likely means the text table was generated incompletely by "
          "gen_app_localizations.py; please report it with a small sample program and the "
          "generator's settings.";
}}

}} // namespace

const QList<AppLocale>& AppLocalizations::supportedLocales()
{{
    static const QList<AppLocale> locales = {{
{supported}
        AppLocale(QStringLiteral("zh"), QStringLiteral("Hans")),
        AppLocale(QStringLiteral("zh"), QStringLiteral("Hant")),
    }};
    return locales;
}}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale)
{{
    const QString language = locale.canonicalLanguageCode();
    if (language == u"zh") {{
        if (locale.scriptCode() == u"Hans")
            return std::make_unique<AppLocalizationsZhHans>();
        if (locale.scriptCode() == u"Hant")
            return std::make_unique<AppLocalizationsZhHant>();
    }}
{cases}
    throw UnsupportedLocaleError(unsupportedLocaleMessage(locale));
}}

bool _AppLocalizationsDelegate::isSupported(const AppLocale& locale) const
{{
    return isTableLanguage(locale.canonicalLanguageCode());
}}

std::shared_ptr<const AppLocalizations> _AppLocalizationsDelegate::load(const AppLocale& locale) const
{{
    return lookupAppLocalizations(locale);
}}

}} // namespace qor_app
"""


def key_table_header():
    texts = "\n".join(f"    {{\"{k}\", &AppLocalizations::{k}}}," for k, kind in KEYS if kind == TEXT)
    funcs = "\n".join(f"    {{\"{k}\", &AppLocalizations::{k}}}," for k, kind in KEYS if kind == FUNCTION)
    n_text = sum(1 for _, kind in KEYS if kind == TEXT)
    n_func = len(KEYS) - n_text
    columns = "\n".join(
        f"    {{\"{c}\", [] {{ return std::unique_ptr<AppLocalizations>(new {class_name(s)}); }}}},"
        for c, s, _ in COLUMNS)
    inherited = ", ".join(f"\"{k}\"" for k in INHERITED["zh_Hant"])
    includes = "\n".join(f"#include \"{class_name(s)}.h\"" for _, s, _ in COLUMNS)
    return GENERATED + f"""#pragma once
// Every key and every column of the text table, for code that walks the
// whole table (the checks of the table, tools).
#include "AppLocalizations.h"
{includes}

#include <array>
#include <memory>

namespace qor_app {{

struct AppLocalizationsTextKey {{
    const char* name;
    QString (AppLocalizations::*text)() const;
}};

struct AppLocalizationsFunctionKey {{
    const char* name;
    QString (AppLocalizations::*text)(const QString&) const;
}};

struct AppLocalizationsColumn {{
    const char* code;
    std::unique_ptr<AppLocalizations> (*make)();
}};

inline const std::array<AppLocalizationsTextKey, {n_text}> kAppLocalizationsTextKeys = {{{{
{texts}
}}}};

inline const std::array<AppLocalizationsFunctionKey, {n_func}> kAppLocalizationsFunctionKeys = {{{{
{funcs}
}}}};

inline const std::array<AppLocalizationsColumn, {len(COLUMNS)}> kAppLocalizationsColumns = {{{{
{columns}
}}}};

// The keys whose zh_Hant text is the zh text.
inline const std::array<const char*, {len(INHERITED["zh_Hant"])}> kAppLocalizationsZhHantInherited = {{{inherited}}};

}} // namespace qor_app
"""


def outputs():
    files = ["AppLocalizations.h", "AppLocalizations.cpp", "AppLocalizationsKeyTable.h"]
    for _, suffix, _ in COLUMNS:
        files += [class_name(suffix) + ".h", class_name(suffix) + ".cpp"]
    return files


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as handle:
            if handle.read() == content:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as handle:
        handle.write(content)
    os.replace(tmp, path)


def generate(table, output_dir):
    os.makedirs(output_dir, exist_ok=True)
    files = {"AppLocalizations.h": main_header(), "AppLocalizations.cpp": table_source(),
             "AppLocalizationsKeyTable.h": key_table_header()}
    for column, suffix, base in COLUMNS:
        texts = table[column][0] if column in table else {}
        own_keys = [key for key, _ in KEYS if key in texts]
        files[class_name(suffix) + ".h"] = class_header(column, suffix, base, own_keys)
        files[class_name(suffix) + ".cpp"] = class_source(suffix, texts, own_keys)
    for name, content in files.items():
        write_if_changed(os.path.join(output_dir, name), content)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--input-dir", required=True, help="folder of the JSON text tables")
    parser.add_argument("--output-dir", help="folder for the generated C++ sources")
    parser.add_argument("--list-languages", action="store_true", help="print the columns and their review state")
    parser.add_argument("--list-outputs", action="store_true", help="print the files the generator writes")
    args = parser.parse_args(argv)
    if args.list_outputs:
        print(";".join(outputs()))
        return 0
    if args.list_languages:
        listing, complete = list_languages(args.input_dir)
        sys.stdout.write(listing)
        return 0 if complete else 1
    try:
        table = load_table(args.input_dir)
    except TableError as error:
        print(f"gen_app_localizations: error: {error}", file=sys.stderr)
        return 1
    if not args.output_dir:
        parser.error("--output-dir is needed to write the sources")
    try:
        generate(table, args.output_dir)
    except TableError as error:
        print(f"gen_app_localizations: error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
