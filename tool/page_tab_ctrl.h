// CPageTabCtrl: a tab control that owns a fixed table of child pages and
// shows the page of the tab the user clicks.
#pragma once

#include <cstdint>

#include "tool/framework/afxwin.h"

constexpr int MAX_PAGES = 16;

class CPageTabCtrl : public CTabCtrl {
 public:
  CPageTabCtrl() = default;

  // Registers a page; false when the table is full. The title is
  // referenced, not copied; the caller owns the page.
  BOOL AddPage(const char* title, CDialog* page, UINT template_id);
  // Creates the registered pages as children of this control, inserts their
  // tabs, shows page 0 and lays the pages out. Nothing without pages.
  void CreatePages();
  // Places the pages on the panel below the tab row; page 0 is shown.
  void LayoutPages();
  // Shows page `index`; returns the index shown before, or -1 (and changes
  // nothing) when `index` is not a registered page.
  int SelectPage(int index);

  const char* m_pszTitles[MAX_PAGES] = {};
  UINT m_nTemplateIds[MAX_PAGES] = {};
  CDialog* m_pPages[MAX_PAGES] = {};
  int32_t m_nPageCount = 0;
  int32_t m_nCurrentPage = 0;

 protected:
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  void ShowPage(int index);
};
