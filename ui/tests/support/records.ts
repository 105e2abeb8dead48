// Small backend records for store tests; each test overrides the fields its case is about.
import type { EntryWithFeed, FeedWithSubscription } from '../../src/api/types';

export function feed(id: string, fields: Partial<FeedWithSubscription> = {}): FeedWithSubscription {
  return {
    id,
    url: `https://example.test/${id}.xml`,
    title: `Feed ${id}`,
    description: null,
    site_url: null,
    image_url: null,
    last_fetched_at: null,
    fetch_error: null,
    fetch_interval: null,
    category_id: null,
    subscription_id: `sub-${id}`,
    custom_title: null,
    sort_order: 0,
    ...fields,
  };
}

export function entry(id: string, fields: Partial<EntryWithFeed> = {}): EntryWithFeed {
  return {
    id,
    feed_id: 'f1',
    title: `Entry ${id}`,
    url: `https://example.test/articles/${id}`,
    content: `<p>own ${id}</p>`,
    readable_content: null,
    author: null,
    published_at: 1700000000,
    fetched_at: 1700000000,
    has_read: false,
    starred: false,
    thumbnail: null,
    feed_title: 'Feed f1',
    feed_image_url: null,
    ...fields,
  };
}

export function entries(count: number, prefix = 'e'): EntryWithFeed[] {
  return Array.from({ length: count }, (_, i) => entry(`${prefix}${i}`));
}
