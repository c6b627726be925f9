/*
 * Names every entry of the preference store as a constexpr Key that pairs the entry name with the
 * kind of value it holds, and lists all of them in kAllKeys so code can walk the whole set. Twelve
 * of the keys hold integers and three hold text.
 */
#pragma once
// Every key of the application's preference store with its kind. No key has
// a stored default: a key never written is missing, and each reader decides
// what missing means.
#include <array>
#include <string_view>

namespace lumora::app::preference_keys {

// A key's kind tells a reader whether to read its entry as an integer or as text.
enum class Kind { integer, text };

struct Key {
    // Points into a string literal, so a Key is cheap to copy and usable in constant expressions;
    // it is the exact name used in the store.
    std::string_view name;
    Kind kind;
};

inline constexpr Key LastCheckedPrivacyStatementVersion{"LastCheckedPrivacyStatementVersion", Kind::integer};
inline constexpr Key LastResearchUsageSituationVersion{"LastResearchUsageSituationVersion", Kind::integer};
inline constexpr Key ResearchUsageSituation{"ResearchUsageSituation", Kind::integer};
inline constexpr Key ResidentApp{"ResidentApp", Kind::integer};
inline constexpr Key AnnotationFileFolderPath{"AnnotationFileFolderPath", Kind::text};
inline constexpr Key CurrentAppVersion{"CurrentAppVersion", Kind::text};
inline constexpr Key ProjectionBand{"ProjectionBand", Kind::integer};
inline constexpr Key ConnectAndProjection{"ConnectAndProjection", Kind::integer};
inline constexpr Key ShowProjectorHistory{"ShowProjectorHistory", Kind::integer};
inline constexpr Key ConnectionCount{"ConnectionCount", Kind::integer};
inline constexpr Key NotShowSatisfactionDialog{"NotShowSatisfactionDialog", Kind::integer};
inline constexpr Key SatisfactionAlreadyAnswered{"SatisfactionAlreadyAnswered", Kind::integer};
inline constexpr Key NotShowConnectionRestrictionDialog{"NotShowConnectionRestrictionDialog", Kind::integer};
inline constexpr Key ConnectionCodeAttemptCount{"ConnectionCodeAttemptCount", Kind::integer};
inline constexpr Key ConnectionCodeErrorLockUntil{"ConnectionCodeErrorLockUntil", Kind::text};

// A key added above is not in this list until it is placed here with the size raised to match;
// more initializers than the size fail to compile.
inline constexpr std::array<Key, 15> kAllKeys{
    LastCheckedPrivacyStatementVersion, LastResearchUsageSituationVersion, ResearchUsageSituation, ResidentApp,
    AnnotationFileFolderPath, CurrentAppVersion, ProjectionBand, ConnectAndProjection, ShowProjectorHistory,
    ConnectionCount, NotShowSatisfactionDialog, SatisfactionAlreadyAnswered, NotShowConnectionRestrictionDialog,
    ConnectionCodeAttemptCount, ConnectionCodeErrorLockUntil};

} // namespace lumora::app::preference_keys
