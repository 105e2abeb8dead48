// Entries of the current view, the entry open in the reader with its content, and the article cache.
import { create } from 'zustand';
import { api } from '../api';
import type { EntryFilter, EntryWithFeed } from '../api/types';
import { isYouTubeUrl } from '../lib/format';
import { useFeedStore } from './feedStore';
import * as offline from './offlineCache';
import { useUiStore } from './uiStore';

export const PAGE_SIZE = 50;

export interface EntryState {
  entries: EntryWithFeed[];
  selectedEntryId: string | null;
  selectedEntry: EntryWithFeed | null;
  loading: boolean;
  offset: number;
  hasMore: boolean;
  fullContent: string | null;
  loadingContent: boolean;
  contentCache: Record<string, string>;
  downloading: boolean;

  loadEntries: (reset?: boolean) => Promise<void>;
  loadMore: () => Promise<void>;
  /** `known` stands in for an entry that the loaded list does not hold (one found by a search). */
  selectEntry: (entryId: string, known?: EntryWithFeed) => Promise<void>;
  markRead: (entryId: string) => Promise<void>;
  markAllRead: (feedId?: string, categoryId?: string) => Promise<void>;
  toggleStar: (entryId: string) => Promise<void>;
  navigateNext: () => void;
  navigatePrev: () => void;
  clearSelection: () => void;
  clearCacheForFeed: (feedId: string) => void;
  clearCacheForEntry: (entryId: string) => void;
  downloadFeedContent: (feedId: string, onProgress?: offline.ProgressCallback) => Promise<void>;
  downloadAllContent: (onProgress?: offline.ProgressCallback) => Promise<void>;
}

// Answers arrive in any order. A reset load starts a new list generation, so a late page of an older
// view or query is dropped; every selection (and closing the reader) starts a new selection, so a
// slow answer for an earlier entry never lands under the next one.
let listGeneration = 0;
let selectionGeneration = 0;

function patchEntry(
  entries: EntryWithFeed[],
  entryId: string,
  patch: (entry: EntryWithFeed) => Partial<EntryWithFeed>,
): EntryWithFeed[] {
  if (!entries.some((entry) => entry.id === entryId)) return entries;
  return entries.map((entry) => (entry.id === entryId ? { ...entry, ...patch(entry) } : entry));
}

function currentFilter(offset: number): EntryFilter {
  const filter: EntryFilter = { limit: PAGE_SIZE, offset };
  const { selectedView, selectedFeedId, selectedCategoryId } = useFeedStore.getState();
  if (selectedView === 'feed' && selectedFeedId) filter.feed_id = selectedFeedId;
  else if (selectedView === 'category' && selectedCategoryId) filter.category_id = selectedCategoryId;
  else if (selectedView === 'starred') filter.starred = true;
  // Sent as typed: a search of blanks matches blanks.
  const search = useUiStore.getState().searchQuery;
  if (search !== '') filter.search = search;
  return filter;
}

export const useEntryStore = create<EntryState>()((set, get) => ({
  entries: [],
  selectedEntryId: null,
  selectedEntry: null,
  loading: false,
  offset: 0,
  hasMore: true,
  fullContent: null,
  loadingContent: false,
  contentCache: {},
  downloading: false,

  loadEntries: async (reset = true) => {
    const offset = get().offset;
    if (reset) listGeneration += 1;
    const generation = listGeneration;
    set({ loading: true });
    let page: EntryWithFeed[];
    try {
      page = await api.getEntries(currentFilter(reset ? 0 : offset));
    } catch (error) {
      if (generation === listGeneration) set({ loading: false });
      throw error;
    }
    if (generation !== listGeneration) return;
    set((state) => ({
      entries: reset ? page : [...state.entries, ...page],
      offset: reset ? page.length : state.offset + page.length,
      hasMore: page.length === PAGE_SIZE,
      loading: false,
    }));
  },

  loadMore: async () => {
    await get().loadEntries(false);
  },

  selectEntry: async (entryId, known) => {
    selectionGeneration += 1;
    const selection = selectionGeneration;
    const isCurrent = () => selection === selectionGeneration;
    const entry =
      get().entries.find((item) => item.id === entryId) ??
      (known?.id === entryId ? known : null);
    set({
      selectedEntryId: entryId,
      selectedEntry: entry,
      fullContent: null,
      loadingContent: true,
    });

    // A failed mark-read must not leave the reader spinning: the article still loads, and the
    // failure is reported once the reader shows something.
    let markReadError: unknown = null;
    if (entry && !entry.has_read) {
      try {
        await api.markRead(entryId);
        set((state) => ({
          entries: patchEntry(state.entries, entryId, () => ({ has_read: true })),
          selectedEntry:
            state.selectedEntry?.id === entryId
              ? { ...state.selectedEntry, has_read: true }
              : state.selectedEntry,
        }));
        await useFeedStore.getState().loadUnreadCounts();
      } catch (error) {
        markReadError = error;
      }
      if (!isCurrent()) {
        if (markReadError !== null) throw markReadError;
        return;
      }
    }

    const ownContent = entry?.content ?? '';
    const url = entry?.url;
    if (!entry || !url || isYouTubeUrl(url)) {
      set({ fullContent: ownContent, loadingContent: false });
    } else {
      const cached = get().contentCache[url];
      if (cached) {
        set({ fullContent: cached, loadingContent: false });
      } else {
        const show = (content: string) => {
          // The cache is keyed by URL, so it takes the content even for a superseded selection.
          set((state) => ({
            contentCache: { ...state.contentCache, [url]: content },
            ...(isCurrent() ? { fullContent: content, loadingContent: false } : {}),
          }));
        };
        try {
          const saved = await api.getEntryContent(entryId);
          if (saved) {
            show(saved);
          } else {
            const fetched = await api.fetchArticleContent(url);
            api.saveEntryContent(entryId, fetched).catch(() => {});
            show(fetched);
          }
        } catch {
          if (isCurrent()) set({ fullContent: ownContent, loadingContent: false });
        }
      }
    }
    if (markReadError !== null) throw markReadError;
  },

  markRead: async (entryId) => {
    await api.markRead(entryId);
    set((state) => ({ entries: patchEntry(state.entries, entryId, () => ({ has_read: true })) }));
    await useFeedStore.getState().loadUnreadCounts();
  },

  markAllRead: async (feedId, categoryId) => {
    await api.markAllRead(feedId, categoryId);
    set((state) => ({ entries: state.entries.map((entry) => ({ ...entry, has_read: true })) }));
    await useFeedStore.getState().loadUnreadCounts();
  },

  toggleStar: async (entryId) => {
    await api.toggleStar(entryId);
    set((state) => ({
      entries: patchEntry(state.entries, entryId, (entry) => ({ starred: !entry.starred })),
      selectedEntry:
        state.selectedEntry?.id === entryId
          ? { ...state.selectedEntry, starred: !state.selectedEntry.starred }
          : state.selectedEntry,
    }));
  },

  navigateNext: () => {
    const { selectedEntryId, entries } = get();
    if (selectedEntryId === null) return;
    const position = entries.findIndex((entry) => entry.id === selectedEntryId);
    if (position < entries.length - 1) void get().selectEntry(entries[position + 1].id);
  },

  navigatePrev: () => {
    const { selectedEntryId, entries } = get();
    if (selectedEntryId === null) return;
    const position = entries.findIndex((entry) => entry.id === selectedEntryId);
    if (position > 0) void get().selectEntry(entries[position - 1].id);
  },

  clearSelection: () => {
    selectionGeneration += 1;
    set({ selectedEntryId: null, selectedEntry: null, fullContent: null });
  },

  clearCacheForFeed: (feedId) => {
    const { entries, contentCache } = get();
    const urls = entries
      .filter((entry) => entry.feed_id === feedId && entry.url)
      .map((entry) => entry.url as string);
    if (urls.length === 0) return;
    const next = { ...contentCache };
    for (const url of urls) delete next[url];
    set({ contentCache: next });
  },

  clearCacheForEntry: (entryId) => {
    const entry = get().entries.find((item) => item.id === entryId);
    if (!entry || !entry.url) return;
    const next = { ...get().contentCache };
    delete next[entry.url];
    set({ contentCache: next });
  },

  downloadFeedContent: (feedId, onProgress) =>
    offline.downloadFeedContent({ getState: get, setState: set }, feedId, onProgress),
  downloadAllContent: (onProgress) =>
    offline.downloadAllContent(
      { getState: get, setState: set },
      useFeedStore.getState().feeds,
      onProgress,
    ),
}));
