// Dragging a feed onto a category header or onto the uncategorised feeds: the drag data a row
// carries, and the drop targets' state and handlers.
import { useState, type DragEvent } from 'react';
import type { FeedWithSubscription } from '../api/types';
import { useFeedStore } from '../stores/feedStore';

export const FEED_DRAG_TYPE = 'application/json';

export const dropTargetLook = 'bg-blue-50 ring-1 ring-blue-500/50 dark:bg-blue-900/20';

/** What a dragged feed row carries. */
export function feedDragData(feed: FeedWithSubscription): string {
  return JSON.stringify({ type: 'feed', feedId: feed.id, subscriptionId: feed.subscription_id });
}

/** The subscription id carried by a feed's drag data, or null for anything else. */
export function droppedSubscriptionId(raw: string): string | null {
  try {
    const data: unknown = JSON.parse(raw);
    if (typeof data !== 'object' || data === null) return null;
    const { type, subscriptionId } = data as { type?: unknown; subscriptionId?: unknown };
    if (type !== 'feed' || typeof subscriptionId !== 'string' || subscriptionId === '') return null;
    return subscriptionId;
  } catch {
    return null;
  }
}

function carriesFeed(event: DragEvent): boolean {
  return Array.from(event.dataTransfer.types).includes(FEED_DRAG_TYPE);
}

export interface DropHandlers {
  onDragOver: (event: DragEvent) => void;
  onDragLeave: (event: DragEvent) => void;
  onDrop: (event: DragEvent) => void;
}

/**
 * The tree's drop targets: a category header (its id) or the uncategorised area (null). At most one
 * is the target at a time.
 */
export function useDropTargets() {
  const [dropCategoryId, setDropCategoryId] = useState<string | null>(null);
  const [dropUncategorised, setDropUncategorised] = useState(false);

  const handlers = (categoryId: string | null): DropHandlers => ({
    onDragOver: (event) => {
      if (!carriesFeed(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      setDropUncategorised(categoryId === null);
      setDropCategoryId(categoryId);
    },
    onDragLeave: (event) => {
      const next = event.relatedTarget;
      if (next instanceof Node && event.currentTarget.contains(next)) return;
      if (categoryId === null) setDropUncategorised(false);
      else setDropCategoryId((current) => (current === categoryId ? null : current));
    },
    onDrop: (event) => {
      event.preventDefault();
      setDropCategoryId(null);
      setDropUncategorised(false);
      const subscriptionId = droppedSubscriptionId(event.dataTransfer.getData(FEED_DRAG_TYPE));
      if (subscriptionId === null) return;
      useFeedStore
        .getState()
        .moveFeedToCategory(subscriptionId, categoryId)
        .catch((error) => console.error(error));
    },
  });

  const isTarget = (categoryId: string | null) =>
    categoryId === null ? dropUncategorised : dropCategoryId === categoryId;

  return { handlers, isTarget };
}
