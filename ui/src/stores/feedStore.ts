// The page's subscriptions: feeds, categories, unread counts, the current view and the multi-selection.
import { create } from 'zustand';
import { api } from '../api';
import type { Category, FeedWithSubscription, UnreadCounts } from '../api/types';
import { useEntryStore } from './entryStore';

export type View = 'all' | 'starred' | 'feed' | 'category';

export interface FeedState {
  feeds: FeedWithSubscription[];
  categories: Category[];
  unreadCounts: UnreadCounts;
  selectedFeedId: string | null;
  selectedCategoryId: string | null;
  selectedView: View | null;
  multiSelectedFeedIds: string[];
  editingFeedId: string | null;
  editingCategoryId: string | null;

  loadFeeds: () => Promise<void>;
  loadCategories: () => Promise<void>;
  loadUnreadCounts: () => Promise<void>;
  addFeed: (url: string, categoryId?: string) => Promise<void>;
  removeFeed: (feedId: string) => Promise<void>;
  removeMultipleFeeds: (feedIds: string[]) => Promise<void>;
  refreshFeed: (feedId: string) => Promise<void>;
  refreshAll: () => Promise<void>;
  createCategory: (name: string) => Promise<string>;
  renameCategory: (categoryId: string, name: string) => Promise<void>;
  deleteCategory: (categoryId: string) => Promise<void>;
  moveFeedToCategory: (subscriptionId: string, categoryId: string | null) => Promise<void>;
  renameFeed: (subscriptionId: string, customTitle: string | null) => Promise<void>;
  selectAll: () => void;
  selectStarred: () => void;
  selectFeed: (feedId: string) => void;
  selectCategory: (categoryId: string) => void;
  toggleSelectFeed: (feedId: string) => void;
  selectAllFeeds: () => void;
  clearSelection: () => void;
  setEditingFeedId: (subscriptionId: string | null) => void;
  setEditingCategoryId: (categoryId: string | null) => void;
}

// A new list where only the item of that subscription is a changed copy; null when none matches.
function patchSubscription(
  feeds: FeedWithSubscription[],
  subscriptionId: string,
  patch: Partial<FeedWithSubscription>,
): FeedWithSubscription[] | null {
  if (!feeds.some((feed) => feed.subscription_id === subscriptionId)) return null;
  return feeds.map((feed) => (feed.subscription_id === subscriptionId ? { ...feed, ...patch } : feed));
}

export const useFeedStore = create<FeedState>()((set, get) => ({
  feeds: [],
  categories: [],
  unreadCounts: {},
  selectedFeedId: null,
  selectedCategoryId: null,
  selectedView: null,
  multiSelectedFeedIds: [],
  editingFeedId: null,
  editingCategoryId: null,

  loadFeeds: async () => {
    const feeds = await api.getFeeds();
    set({ feeds });
  },

  loadCategories: async () => {
    const categories = await api.getCategories();
    set({ categories });
  },

  loadUnreadCounts: async () => {
    const unreadCounts = await api.getUnreadCounts();
    set({ unreadCounts });
  },

  addFeed: async (url, categoryId) => {
    await api.addFeed(url, categoryId);
    await get().loadFeeds();
    await get().loadUnreadCounts();
  },

  removeFeed: async (feedId) => {
    useEntryStore.getState().clearCacheForFeed(feedId);
    await api.removeFeed(feedId);
    await get().loadFeeds();
    await get().loadUnreadCounts();
  },

  removeMultipleFeeds: async (feedIds) => {
    try {
      for (const feedId of feedIds) {
        useEntryStore.getState().clearCacheForFeed(feedId);
        await api.removeFeed(feedId);
      }
    } catch (error) {
      // Some feeds may be gone already: show what the database now holds, then report the failure.
      try {
        await get().loadFeeds();
        await get().loadUnreadCounts();
      } catch {
        // The removal's error is the one worth reporting.
      }
      throw error;
    }
    set({ multiSelectedFeedIds: [] });
    await get().loadFeeds();
    await get().loadUnreadCounts();
  },

  refreshFeed: async (feedId) => {
    await api.refreshFeed(feedId);
    await get().loadUnreadCounts();
  },

  refreshAll: async () => {
    await api.refreshAll();
    await get().loadUnreadCounts();
  },

  createCategory: async (name) => {
    const id = await api.createCategory(name);
    await get().loadCategories();
    return id;
  },

  renameCategory: async (categoryId, name) => {
    await api.renameCategory(categoryId, name);
    await get().loadCategories();
  },

  deleteCategory: async (categoryId) => {
    await api.deleteCategory(categoryId);
    await get().loadCategories();
    await get().loadFeeds();
  },

  moveFeedToCategory: async (subscriptionId, categoryId) => {
    const previous = get().feeds.find((feed) => feed.subscription_id === subscriptionId);
    // Moved at once so the tree shows the new place while the command runs.
    const moved = patchSubscription(get().feeds, subscriptionId, { category_id: categoryId });
    if (moved) set({ feeds: moved });
    try {
      await api.moveFeedToCategory(subscriptionId, categoryId);
    } catch (error) {
      // Put the feed back unless something else has moved it since.
      const current = get().feeds.find((feed) => feed.subscription_id === subscriptionId);
      if (previous && current && current.category_id === categoryId) {
        const restored = patchSubscription(get().feeds, subscriptionId, {
          category_id: previous.category_id,
        });
        if (restored) set({ feeds: restored });
      }
      throw error;
    }
  },

  renameFeed: async (subscriptionId, customTitle) => {
    await api.renameFeed(subscriptionId, customTitle);
    const renamed = patchSubscription(get().feeds, subscriptionId, { custom_title: customTitle });
    if (renamed) set({ feeds: renamed });
  },

  selectAll: () => set({ selectedFeedId: null, selectedCategoryId: null, selectedView: 'all' }),
  selectStarred: () =>
    set({ selectedFeedId: null, selectedCategoryId: null, selectedView: 'starred' }),
  selectFeed: (feedId) =>
    set({
      selectedFeedId: feedId,
      selectedCategoryId: null,
      selectedView: 'feed',
      multiSelectedFeedIds: [],
    }),
  selectCategory: (categoryId) =>
    set({ selectedFeedId: null, selectedCategoryId: categoryId, selectedView: 'category' }),
  toggleSelectFeed: (feedId) =>
    set((state) => ({
      multiSelectedFeedIds: state.multiSelectedFeedIds.includes(feedId)
        ? state.multiSelectedFeedIds.filter((id) => id !== feedId)
        : [...state.multiSelectedFeedIds, feedId],
    })),
  selectAllFeeds: () => set((state) => ({ multiSelectedFeedIds: state.feeds.map((feed) => feed.id) })),
  clearSelection: () => set({ multiSelectedFeedIds: [] }),
  setEditingFeedId: (subscriptionId) => set({ editingFeedId: subscriptionId }),
  setEditingCategoryId: (categoryId) => set({ editingCategoryId: categoryId }),
}));
