// The window's two links: the new version's download address and the maker's shop page.
#include "app/auto_check.h"

#include "app/app_settings.h"
#include "app/window_state.h"

#include <QPushButton>

void CAutoCheck::OnNewVersionLinkClick()
{
    OpenWebAddress(g_newVersionUrl, m_openUrl);
    m_closeButton->setFocus();
}

void CAutoCheck::OnShopLinkClick()
{
    OpenWebAddress(g_appSettings.shopUrl, m_openUrl);
    m_closeButton->setFocus();
}
