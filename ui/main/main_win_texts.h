// Captions and texts of MainWin that more than one handler uses.
#pragma once

namespace xl::main_texts {

inline constexpr char kLinkHint[] =
    "支持普通下载链接、BT种子、电驴、磁力链、种子特征码…(BT种子拖入播放 或 关联种子播放)";
inline constexpr char kKeywordHint[] = "电影 电视 演员";
inline constexpr char kPinOff[] = "置顶[关]";
inline constexpr char kPinOn[] = "置顶[开]";
inline constexpr char kAssociationOff[] = "关联种子[关]";
inline constexpr char kAssociationOn[] = "关联种子[开]";
inline constexpr char kSideMenuOff[] = "应用列表[关]";
inline constexpr char kSideMenuOn[] = "应用列表[开]";
inline constexpr char kMonitorOff[] = "监控连接[关]";
inline constexpr char kMonitorOn[] = "监控连接[开]";

}  // namespace xl::main_texts
