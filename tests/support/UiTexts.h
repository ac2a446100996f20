#pragma once

#include <QString>

#include <vector>

// The texts users see on the program's windows, written down here once from
// what the windows are meant to show, apart from the windows' own code: a
// test that compares a window with these tables notices a changed, missing
// or misplaced caption. Object names are the controls' names in the code.
namespace UiTexts {

struct TCaption
{
    const char *Name;
    const char16_t *Caption;
    int Tag = 0;
};

// The main window's menu bar, menu by menu, entries in order; a separator
// has the caption "-".
struct TMenu
{
    const char *Name;
    const char16_t *Title;
    std::vector<TCaption> Entries;
};

inline const std::vector<TMenu> &MainMenus()
{
    static const std::vector<TMenu> menus = {
        {"FileMenu",
         u"文件(&F)",
         {{"mnuFileNew", u"新建链接(&N)"},
          {"", u"最近连接(&R)"}, // the recent list's submenu
          {"", u"-"},
          {"mnuFileImport", u"导入(&I)..."},
          {"mnuFileExport", u"导出(&E)..."},
          {"", u"-"},
          {"mnuFileExit", u"退出(&X)"}}},
        {"ViewMenu",
         u"查看(&V)",
         {{"mnuViewFind", u"查找连接(&F)"},
          {"mnuViewTrayIcon", u"系统托盘(&T)"},
          {"mnuViewStatusBar", u"状态栏(&S)"},
          {"mnuViewFullScreen", u"全屏显示(&U)"}}},
        {"ToolMenu",
         u" 工具(&T)",
         {{"mnuToolHash", u"加密解密工具", 2000000002},
          {"mnuToolShell", u"我的电脑(&C)", 2000000001},
          {"mnuToolClearMemory", u"清除内存(&M)"},
          {"N1", u"-"},
          {"mnuToolOption", u"选项(&O)"}}},
        {"HelpMenu",
         u"帮助(&H)",
         {{"mnuHelpTopic", u"帮助主题(&H)"},
          {"mnuHelpWebsite", u"官方网站(&W)"},
          {"mnuHelpAboutF", u"反馈与支持(&F)"},
          {"N2", u"-"},
          {"mnuHelpAbout", u"关于(&A)..."}}},
    };
    return menus;
}

inline const std::vector<TCaption> &TrayMenu()
{
    static const std::vector<TCaption> entries = {
        {"TrayIconRestore", u"还原窗口(&R)"},
        {"TrayIconExit", u"退出(&X)"},
    };
    return entries;
}

// The encode/decode tool window: its frame, switch and buttons.
inline const std::vector<TCaption> &ToolWindow()
{
    static const std::vector<TCaption> captions = {
        {"GroupBox1", u"加密&解密                        "},
        {"VerticalCheckBox", u"自动换行"},
        {"RdpEncryptButton", u"RDP加密(&E)"},
        {"RdpDecryptButton", u"RDP解密(&D)"},
        {"MD5Button", u"MD5加密(&M)"},
        {"EscapeButton", u"Escape"},
        {"UnescapeButton", u"Unescape"},
        {"EncodeBase64Button", u"Base64加密"},
        {"DecodeBase64Button", u"Base64解密"},
        {"ClearButton", u"清除(&C)"},
        {"CancelButton", u"退出(&X)"},
    };
    return captions;
}

// The file browser's toolbar buttons, left to right, with their hints.
struct TToolButton
{
    const char *Name;
    const char16_t *Caption;
    const char16_t *Hint;
};

inline const std::vector<TToolButton> &FileBrowserButtons()
{
    static const std::vector<TToolButton> buttons = {
        {"BtnOpen", u"打开", u"显示“打开”对话框"},
        {"BtnSave", u"保存", u"显示“保存”对话框"},
        {"BtnUpOneLevel", u"向上一级", u"转到上一级文件夹"},
        {"BtnSelectFolder", u"选择文件夹", u"在对话框中选择要转到的文件夹"},
        {"BtnViewIcons", u"图标", u"以图标显示文件"},
        {"BtnViewList", u"列表", u"以列表显示文件"},
        {"BtnViewDetails", u"详细信息", u"显示文件的详细信息"},
    };
    return buttons;
}

} // namespace UiTexts
