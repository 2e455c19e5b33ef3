// The palette from which every colour the shell draws itself is taken: twenty
// opaque sRGB colours. Constants, safe to read from any thread.
#pragma once

#include <QColor>

namespace tarvex::shell::AppColors {

inline constexpr QColor slate25{252, 253, 254};
inline constexpr QColor slate50{248, 250, 252};
inline constexpr QColor slate100{241, 245, 249};
inline constexpr QColor slate200{226, 232, 240};
inline constexpr QColor slate300{203, 213, 225};
inline constexpr QColor slate400{148, 163, 184};
inline constexpr QColor slate500{100, 116, 139};
inline constexpr QColor slate600{71, 85, 105};
inline constexpr QColor slate700{51, 65, 85};
inline constexpr QColor slate800{30, 41, 59};
inline constexpr QColor slate900{15, 23, 42};
inline constexpr QColor blue25{247, 250, 255};
inline constexpr QColor blue50{239, 246, 255};
inline constexpr QColor blue100{219, 234, 254};
inline constexpr QColor blue200{191, 219, 254};
inline constexpr QColor blue300{147, 197, 253};
inline constexpr QColor blue400{96, 165, 250};
inline constexpr QColor blue500{59, 130, 246};
inline constexpr QColor blue700{29, 78, 216};
inline constexpr QColor blue800{30, 64, 175};

}  // namespace tarvex::shell::AppColors
