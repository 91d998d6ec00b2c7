#include "tool/page_tab_ctrl.h"

namespace {

constexpr UINT TEMPLATE_ID_MASK = 0xFFFF;

}  // namespace

BOOL CPageTabCtrl::AddPage(const char* title, CDialog* page, UINT template_id) {
  if (m_nPageCount == MAX_PAGES) return FALSE;
  m_pszTitles[m_nPageCount] = title;
  m_pPages[m_nPageCount] = page;
  m_nTemplateIds[m_nPageCount] = template_id;
  ++m_nPageCount;
  return TRUE;
}

void CPageTabCtrl::CreatePages() {
  if (m_nPageCount == 0) return;
  for (int i = 0; i < m_nPageCount; ++i) {
    m_pPages[i]->Create(m_nTemplateIds[i] & TEMPLATE_ID_MASK, this);
    InsertItem(TCIF_TEXT, i, m_pszTitles[i], 0, 0);
  }
  m_pPages[0]->ShowWindow(SW_SHOW);
  for (int i = 1; i < m_nPageCount; ++i) m_pPages[i]->ShowWindow(SW_HIDE);
  LayoutPages();
}

void CPageTabCtrl::LayoutPages() {
  if (m_nPageCount == 0) return;
  CRect client;
  GetClientRect(&client);
  CRect item;
  GetItemRect(0, &item);
  int x = item.left;
  int y = item.bottom + 1;
  int width = client.right - item.left - 2;
  int height = client.bottom - item.bottom - 3;
  m_pPages[0]->SetWindowPos(&wndTop, x, y, width, height, SWP_SHOWWINDOW);
  for (int i = 1; i < m_nPageCount; ++i) {
    m_pPages[i]->SetWindowPos(&wndTop, x, y, width, height, SWP_HIDEWINDOW);
  }
}

int CPageTabCtrl::SelectPage(int index) {
  if (index < 0 || index >= m_nPageCount) return -1;
  int previous = m_nCurrentPage;
  if (index != previous) {
    ShowPage(index);
    SetCurSel(index);
  }
  return previous;
}

void CPageTabCtrl::OnLButtonDown(UINT flags, CPoint point) {
  CTabCtrl::OnLButtonDown(flags, point);
  int focused = GetCurFocus();
  if (focused >= 0 && focused < m_nPageCount && focused != m_nCurrentPage) ShowPage(focused);
}

void CPageTabCtrl::ShowPage(int index) {
  m_pPages[m_nCurrentPage]->ShowWindow(SW_HIDE);
  m_nCurrentPage = index;
  m_pPages[index]->ShowWindow(SW_SHOW);
}
