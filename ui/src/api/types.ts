// Records as the backend answers them: snake_case keys, times in whole Unix seconds.

export interface FeedWithSubscription {
  id: string;
  url: string;
  title: string | null;
  description: string | null;
  site_url: string | null;
  image_url: string | null;
  last_fetched_at: number | null;
  fetch_error: string | null;
  fetch_interval: number | null;
  category_id: string | null;
  subscription_id: string;
  custom_title: string | null;
  sort_order: number;
}

export interface EntryWithFeed {
  id: string;
  feed_id: string;
  title: string | null;
  url: string | null;
  content: string | null;
  /** The saved article copy: always null in a list_entries page; getEntryContent reads it. */
  readable_content: string | null;
  author: string | null;
  published_at: number | null;
  fetched_at: number;
  has_read: boolean;
  starred: boolean;
  thumbnail: string | null;
  feed_title: string | null;
  feed_image_url: string | null;
}

export interface Category {
  id: string;
  name: string;
  sort_order: number;
}

export interface EntryFilter {
  feed_id?: string;
  category_id?: string;
  starred?: boolean;
  unread_only?: boolean;
  search?: string;
  limit?: number;
  offset?: number;
}

/** Feed id to its number of unread entries; a feed with none has no key. */
export type UnreadCounts = Record<string, number>;

export interface AddFeedResult {
  id: string;
  isNew: boolean;
}

export interface ImportResult {
  errors: string[];
  imported: number;
}

export interface ImportProgress {
  errors: number;
  imported: number;
  total: number;
}

export interface DbExistsResult {
  exists: boolean;
  path: string;
}
