// The feed tree's menus and questions: the feed menu, "Remove Feed" and "Delete Category". The tree
// opens them; what each choice does goes through the feed store.
import { useState, type ReactNode } from 'react';
import { Copy, Download, Pencil, Trash2 } from 'lucide-react';
import type { Category, FeedWithSubscription } from '../api/types';
import { useFeedStore } from '../stores/feedStore';
import ConfirmDialog from './ConfirmDialog';
import ContextMenu from './ContextMenu';

/** Where a feed menu opens; a menu opened from the keyboard takes the focus. */
export interface MenuPlace {
  x: number;
  y: number;
  byKeyboard: boolean;
}

interface FeedMenusOptions {
  /** "Download news" is inert while any caching run is active. */
  downloadDisabled: boolean;
  onDownload: (feedId: string) => Promise<void>;
}

// Fire-and-forget store calls still report their failure on the console, never as a page error.
function report(promise: Promise<unknown>): void {
  promise.catch((error) => console.error(error));
}

function copyToClipboard(text: string): void {
  try {
    navigator.clipboard?.writeText(text)?.catch(() => {});
  } catch {
    // No clipboard, or a refused write: nothing to tell the user.
  }
}

export function useFeedMenus({ downloadDisabled, onDownload }: FeedMenusOptions): {
  openMenu: (feed: FeedWithSubscription, place: MenuPlace) => void;
  askRemove: (feed: FeedWithSubscription) => void;
  askDelete: (category: Category) => void;
  menus: ReactNode;
} {
  const [menu, setMenu] = useState<(MenuPlace & { feed: FeedWithSubscription }) | null>(null);
  const [feedToRemove, setFeedToRemove] = useState<FeedWithSubscription | null>(null);
  const [categoryToDelete, setCategoryToDelete] = useState<Category | null>(null);

  const menus = (
    <>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          focusFirst={menu.byKeyboard}
          onClose={() => setMenu(null)}
          items={[
            {
              label: 'Rename',
              icon: <Pencil size={14} />,
              action: () => useFeedStore.getState().setEditingFeedId(menu.feed.subscription_id),
            },
            {
              label: 'Copy link',
              icon: <Copy size={14} />,
              action: () => copyToClipboard(menu.feed.url),
            },
            {
              label: 'Download news',
              icon: <Download size={14} />,
              disabled: downloadDisabled,
              action: () => onDownload(menu.feed.id),
            },
            {
              label: 'Delete',
              icon: <Trash2 size={14} />,
              variant: 'danger',
              action: () => setFeedToRemove(menu.feed),
            },
          ]}
        />
      )}

      <ConfirmDialog
        open={feedToRemove !== null}
        title="Remove Feed"
        message={`Remove "${feedToRemove?.title || feedToRemove?.url || ''}"? This cannot be undone.`}
        actions={[
          { label: 'Remove', value: 'remove', variant: 'danger' },
          { label: 'Cancel', value: 'cancel' },
        ]}
        onAction={(value) => {
          if (value === 'remove' && feedToRemove) {
            report(useFeedStore.getState().removeFeed(feedToRemove.id));
          }
        }}
        onClose={() => setFeedToRemove(null)}
      />

      <ConfirmDialog
        open={categoryToDelete !== null}
        title="Delete Category"
        message={`Delete category "${categoryToDelete?.name ?? ''}"? Feeds inside will be moved to Uncategorized.`}
        actions={[
          { label: 'Delete', value: 'delete', variant: 'danger' },
          { label: 'Cancel', value: 'cancel' },
        ]}
        onAction={(value) => {
          if (value === 'delete' && categoryToDelete) {
            report(useFeedStore.getState().deleteCategory(categoryToDelete.id));
          }
        }}
        onClose={() => setCategoryToDelete(null)}
      />
    </>
  );

  return {
    openMenu: (feed, place) => setMenu({ ...place, feed }),
    askRemove: setFeedToRemove,
    askDelete: setCategoryToDelete,
    menus,
  };
}
