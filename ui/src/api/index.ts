// The page's one object of backend calls: one method per command, the URL opener, event subscriptions.
// It keeps no state and catches nothing; every rejection reaches the caller as the backend sent it.
import { invoke, listen, openUrl, type BackendEvent } from './bridge';
import type {
  AddFeedResult,
  Category,
  DbExistsResult,
  EntryFilter,
  EntryWithFeed,
  FeedWithSubscription,
  ImportProgress,
  ImportResult,
  UnreadCounts,
} from './types';

export type Unsubscribe = () => Promise<void>;

// Returns at once; the unsubscribe waits for the subscription, so an early call still takes effect.
function subscribe<T>(event: string, handler: (event: BackendEvent<T>) => void): Unsubscribe {
  const pending = listen<T>(event, handler);
  return () => pending.then((unlistenFn) => unlistenFn());
}

export const api = {
  addFeed: (url: string, categoryId?: string) =>
    invoke<AddFeedResult>('add_feed', { url, categoryId }),
  removeFeed: (feedId: string) => invoke<null>('remove_feed', { feedId }),
  getFeeds: () => invoke<FeedWithSubscription[]>('list_feeds'),
  renameFeed: (subscriptionId: string, customTitle: string | null) =>
    invoke<null>('rename_feed', { subscriptionId, customTitle }),
  getCategories: () => invoke<Category[]>('list_categories'),
  createCategory: (name: string) => invoke<string>('create_category', { name }),
  renameCategory: (id: string, name: string) => invoke<null>('rename_category', { id, name }),
  deleteCategory: (id: string) => invoke<null>('delete_category', { id }),
  moveFeedToCategory: (subscriptionId: string, categoryId: string | null) =>
    invoke<null>('move_feed_to_category', { subscriptionId, categoryId }),
  getEntries: (filter: EntryFilter) => invoke<EntryWithFeed[]>('list_entries', { filter }),
  markRead: (entryId: string) => invoke<null>('mark_read', { entryId }),
  markAllRead: (feedId?: string, categoryId?: string) =>
    invoke<null>('mark_all_read', { feedId, categoryId }),
  toggleStar: (entryId: string) => invoke<null>('toggle_star', { entryId }),
  getUnreadCounts: () => invoke<UnreadCounts>('get_unread_counts'),
  fetchArticleContent: (url: string) => invoke<string>('fetch_article_content_cmd', { url }),
  saveEntryContent: (entryId: string, content: string) =>
    invoke<null>('save_entry_content', { entryId, content }),
  getEntryContent: (entryId: string) => invoke<string | null>('get_entry_content', { entryId }),
  exportOPML: () => invoke<string>('export_opml'),
  importOPML: (content: string) => invoke<ImportResult>('import_opml', { content }),
  getSetting: (key: string) => invoke<string | null>('get_setting', { key }),
  setSetting: (key: string, value: string) => invoke<null>('set_setting', { key, value }),
  refreshAll: () => invoke<null>('refresh_all_feeds'),
  refreshFeed: (feedId: string) => invoke<number>('refresh_feed', { feedId }),
  openExternal: (url: string) => openUrl(url),
  getCurrentDbPath: () => invoke<string>('get_current_db_path'),
  getDbSize: () => invoke<number>('get_db_size'),
  checkDbExists: (dir: string) => invoke<DbExistsResult>('check_db_exists', { dir }),
  moveDb: (newDir: string, mode: 'use-existing' | 'replace') =>
    invoke<void>('move_database', { newDir, mode }),
  selectFolder: () => invoke<string | null>('select_folder'),
  onImportProgress: (callback: (progress: ImportProgress) => void) =>
    subscribe<ImportProgress>('opml-import-progress', (e) => callback(e.payload)),
  runCleanupNow: () => invoke<number>('run_cleanup_now'),
  getVersion: () => invoke<string>('get_version'),
  checkForUpdates: () => invoke<void>('check_for_updates'),
  downloadUpdate: () => invoke<void>('download_update'),
  installUpdate: () => invoke<void>('install_update'),
  onUpdateAvailable: (callback: (info: { version: string }) => void) =>
    subscribe<{ version: string }>('update-available', (e) => callback(e.payload)),
  onUpdateNotAvailable: (callback: () => void) =>
    subscribe('update-not-available', () => callback()),
  onUpdateDownloadProgress: (callback: (progress: { percent: number }) => void) =>
    subscribe<{ percent: number }>('update-download-progress', (e) => callback(e.payload)),
  onUpdateDownloaded: (callback: () => void) => subscribe('update-downloaded', () => callback()),
  onUpdateError: (callback: (message: string) => void) =>
    subscribe<string>('update-error', (e) => callback(e.payload)),
};

export type Api = typeof api;
export { invoke, listen, unlisten, openUrl } from './bridge';
export type { BackendEvent, UnlistenFn } from './bridge';
export type * from './types';
