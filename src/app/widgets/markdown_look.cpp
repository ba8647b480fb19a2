/*
 * Gathers theme colours and font sources into one MdLook, with the colours resolved for the given
 * `dark` during the call, so the other variant needs another call.
 */
#include "widgets/markdown_look.h"

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/code_font.h"

namespace ks::inline widgets {

MdLook markdownLook(bool dark) {
    MdLook look;
    look.text = AppTheme::onBg(dark);
    look.muted = AppTheme::muted(dark);
    look.primary = AppTheme::primaryText(dark);
    // The one colour whose variant is picked here, from two separate getters.
    look.divider = dark ? AppTheme::darkDivider() : AppTheme::lightDivider();
    look.inlineCodeText = AppTheme::inlineCodeFg(dark);
    look.inlineCodeBackground = AppTheme::inlineCodeBg(dark);
    // Addresses, not calls: no font family is looked up while the look is being filled.
    look.textFamilies = &AppFonts::textFamilies;
    look.interfaceFamily = &AppTheme::fontFamily;
    look.codeFamily = &CodeFont::family;
    look.iconFamily = &MaterialIcons::family;
    return look;
}

} // namespace ks::inline widgets
