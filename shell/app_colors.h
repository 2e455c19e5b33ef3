// The palette from which every colour the shell draws itself is taken: twenty
// opaque sRGB colours. Constants, safe to read from any thread.
#pragma once

#include <QColor>

namespace tarvex::shell::AppColors {

inline constexpr QColor kSlate25{252, 253, 254};
inline constexpr QColor kSlate50{248, 250, 252};
inline constexpr QColor kSlate100{241, 245, 249};
inline constexpr QColor kSlate200{226, 232, 240};
inline constexpr QColor kSlate300{203, 213, 225};
inline constexpr QColor kSlate400{148, 163, 184};
inline constexpr QColor kSlate500{100, 116, 139};
inline constexpr QColor kSlate600{71, 85, 105};
inline constexpr QColor kSlate700{51, 65, 85};
inline constexpr QColor kSlate800{30, 41, 59};
inline constexpr QColor kSlate900{15, 23, 42};
inline constexpr QColor kBlue25{247, 250, 255};
inline constexpr QColor kBlue50{239, 246, 255};
inline constexpr QColor kBlue100{219, 234, 254};
inline constexpr QColor kBlue200{191, 219, 254};
inline constexpr QColor kBlue300{147, 197, 253};
inline constexpr QColor kBlue400{96, 165, 250};
inline constexpr QColor kBlue500{59, 130, 246};
inline constexpr QColor kBlue700{29, 78, 216};
inline constexpr QColor kBlue800{30, 64, 175};

}  // namespace tarvex::shell::AppColors
