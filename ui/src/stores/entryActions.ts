// The entry column's actions that reach over several stores and the backend: "Mark all as read" as
// the list shows it, and "Reload content" of the entry menu.
import { api } from '../api';
import type { EntryFilter, EntryWithFeed } from '../api/types';
import { isYouTubeUrl } from '../lib/format';
import { useEntryStore } from './entryStore';
import { useFeedStore } from './feedStore';
import { fetchAllEntries } from './offlineCache';
import { useUiStore } from './uiStore';

/**
 * Marks read what the list shows. A feed, category or everything without a search is one backend
 * call; the Starred view, a search, or no view at all would mark more than is listed that way, so
 * the unread entries matching the list's filter (every page of them) are marked one by one.
 */
export async function markShownRead(): Promise<void> {
  const { selectedView, selectedFeedId, selectedCategoryId } = useFeedStore.getState();
  const search = useUiStore.getState().searchQuery;
  const entryStore = useEntryStore.getState();
  if (search === '') {
    if (selectedView === 'feed' && selectedFeedId) {
      return entryStore.markAllRead(selectedFeedId);
    }
    if (selectedView === 'category' && selectedCategoryId) {
      return entryStore.markAllRead(undefined, selectedCategoryId);
    }
    if (selectedView === 'all') return entryStore.markAllRead();
  }
  // Before any view is chosen the list shows nothing unless a search was submitted.
  if (selectedView === null && entryStore.entries.length === 0) return;

  const filter: Omit<EntryFilter, 'limit' | 'offset'> = { unread_only: true };
  if (selectedView === 'feed' && selectedFeedId) filter.feed_id = selectedFeedId;
  else if (selectedView === 'category' && selectedCategoryId) filter.category_id = selectedCategoryId;
  else if (selectedView === 'starred') filter.starred = true;
  if (search !== '') filter.search = search;

  const matches = await fetchAllEntries(filter);
  const marked = new Set<string>();
  try {
    for (const entry of matches) {
      await api.markRead(entry.id);
      marked.add(entry.id);
    }
  } finally {
    if (marked.size > 0) {
      useEntryStore.setState((state) => ({
        entries: state.entries.map((entry) =>
          marked.has(entry.id) && !entry.has_read ? { ...entry, has_read: true } : entry,
        ),
        selectedEntry:
          state.selectedEntry && marked.has(state.selectedEntry.id)
            ? { ...state.selectedEntry, has_read: true }
            : state.selectedEntry,
      }));
    }
  }
  await useFeedStore.getState().loadUnreadCounts();
}

/**
 * Opens the entry with a newly fetched article: a saved copy that is broken, or a whole page saved
 * when no article was found, would otherwise come back from the database forever.
 */
export async function reloadEntryContent(entry: EntryWithFeed): Promise<void> {
  const entryId = entry.id;
  useEntryStore.getState().clearCacheForEntry(entryId);
  const url = entry.url;
  if (url && !isYouTubeUrl(url)) {
    // The reader opens at once with its spinner while the article is fetched.
    useEntryStore.setState({
      selectedEntryId: entryId,
      selectedEntry: useEntryStore.getState().entries.find((item) => item.id === entryId) ?? null,
      fullContent: null,
      loadingContent: true,
    });
    try {
      const html = await api.fetchArticleContent(url);
      await api.saveEntryContent(entryId, html);
      useEntryStore.setState((state) => ({ contentCache: { ...state.contentCache, [url]: html } }));
    } catch (error) {
      // Opening goes on below and falls back to the saved copy or the feed's own content.
      console.error(error);
    }
    // Someone chose another entry (or closed the reader) while the fetch ran.
    if (useEntryStore.getState().selectedEntryId !== entryId) return;
  }
  await useEntryStore.getState().selectEntry(entryId);
}
