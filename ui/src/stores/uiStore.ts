// View settings and overlay flags; the theme and the expanded categories outlive the page as settings.
import { create } from 'zustand';
import { api } from '../api';
import { applyTheme, unwatchSystemTheme, watchSystemTheme, type Theme } from './theme';

export { applyTheme, unwatchSystemTheme, watchSystemTheme, type Theme } from './theme';

export type ViewMode = 'cards' | 'list' | 'compact';

export interface UiState {
  theme: Theme;
  viewMode: ViewMode;
  sidebarCollapsed: boolean;
  searchQuery: string;
  showAddFeedDialog: boolean;
  showSettingsDialog: boolean;
  showDeleteConfirm: boolean;
  showFuzzyFinder: boolean;
  expandedCategoryIds: string[];

  initTheme: () => Promise<void>;
  initExpandedCategories: () => Promise<void>;
  toggleCategory: (categoryId: string) => void;
  setTheme: (theme: Theme) => void;
  setViewMode: (mode: ViewMode) => void;
  toggleSidebar: () => void;
  setSearchQuery: (text: string) => void;
  setShowAddFeedDialog: (open: boolean) => void;
  setShowSettingsDialog: (open: boolean) => void;
  setShowDeleteConfirm: (open: boolean) => void;
  setShowFuzzyFinder: (open: boolean) => void;
}

const THEMES: readonly string[] = ['light', 'dark', 'system'];

function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && THEMES.includes(value);
}

// Settings writes are fired and forgotten: the in-memory choice stands even when the write fails.
function storeSetting(key: string, value: string): void {
  api.setSetting(key, value).catch(() => {});
}

export const useUiStore = create<UiState>()((set, get) => ({
  theme: 'system',
  viewMode: 'cards',
  sidebarCollapsed: false,
  searchQuery: '',
  showAddFeedDialog: false,
  showSettingsDialog: false,
  showDeleteConfirm: false,
  showFuzzyFinder: false,
  expandedCategoryIds: [],

  initTheme: async () => {
    let stored: string | null = null;
    try {
      stored = await api.getSetting('theme');
    } catch {
      // An unreadable setting counts as none: follow the desktop.
    }
    const theme: Theme = isTheme(stored) ? stored : 'system';
    applyTheme(theme);
    if (theme === 'system') watchSystemTheme();
    else unwatchSystemTheme();
    set({ theme });
  },

  initExpandedCategories: async () => {
    try {
      const stored = await api.getSetting('expandedCategories');
      if (!stored) return;
      const parsed: unknown = JSON.parse(stored);
      if (Array.isArray(parsed)) set({ expandedCategoryIds: parsed });
    } catch {
      // A missing or broken setting leaves every category collapsed; the next toggle rewrites it.
    }
  },

  toggleCategory: (categoryId) => {
    const current = get().expandedCategoryIds;
    const next = current.includes(categoryId)
      ? current.filter((id) => id !== categoryId)
      : [...current, categoryId];
    storeSetting('expandedCategories', JSON.stringify(next));
    set({ expandedCategoryIds: next });
  },

  setTheme: (theme) => {
    applyTheme(theme);
    if (theme === 'system') watchSystemTheme();
    else unwatchSystemTheme();
    set({ theme });
    storeSetting('theme', theme);
  },

  setViewMode: (mode) => set({ viewMode: mode }),
  toggleSidebar: () => set((state) => ({ sidebarCollapsed: !state.sidebarCollapsed })),
  setSearchQuery: (text) => set({ searchQuery: text }),
  setShowAddFeedDialog: (open) => set({ showAddFeedDialog: open }),
  setShowSettingsDialog: (open) => set({ showSettingsDialog: open }),
  setShowDeleteConfirm: (open) => set({ showDeleteConfirm: open }),
  setShowFuzzyFinder: (open) => set({ showFuzzyFinder: open }),
}));
