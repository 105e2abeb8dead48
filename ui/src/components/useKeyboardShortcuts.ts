// The reader's single-key commands: one window key listener for the page's whole life, reading the
// stores as they stand when a key arrives.
import { useEffect, useState } from 'react';
import { useEntryStore } from '../stores/entryStore';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';
import { escapeTaken } from './overlayStack';

function focusSearchField(): void {
  const field = document.querySelector<HTMLElement>('[placeholder="Search..."]');
  field?.focus();
}

function report(result: Promise<unknown>): void {
  result.catch((error) => console.error(error));
}

/** Acts on one key press; answers whether the key's default action is to be suppressed. */
export function handleShortcut(event: KeyboardEvent): boolean {
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return false;

  const entries = useEntryStore.getState();
  const feeds = useFeedStore.getState();
  const ui = useUiStore.getState();
  const command = event.ctrlKey || event.metaKey;

  switch (event.key) {
    case 'Escape':
      // A press that closed a dialog, a question, a menu or the finder does only that.
      if (escapeTaken(event)) return false;
      if (feeds.multiSelectedFeedIds.length === 0) return false;
      feeds.clearSelection();
      return true;
    case 'j':
    case 'ArrowDown':
      if (entries.selectedEntryId !== null) entries.navigateNext();
      else if (entries.entries.length > 0) report(entries.selectEntry(entries.entries[0].id));
      return true;
    case 'k':
    case 'ArrowUp':
      if (entries.selectedEntryId !== null) entries.navigatePrev();
      return true;
    case 'm':
      if (entries.selectedEntryId === null) return false;
      report(entries.markRead(entries.selectedEntryId));
      return true;
    case 's':
      if (entries.selectedEntryId === null) return false;
      report(entries.toggleStar(entries.selectedEntryId));
      return true;
    case 'r':
      report(feeds.refreshAll());
      return true;
    case 'a':
      if (command) feeds.selectAllFeeds();
      else ui.setShowAddFeedDialog(true);
      return true;
    case '/':
      focusSearchField();
      return true;
    case 'f':
    case 'F':
      if (!command) return false;
      if (event.shiftKey) {
        ui.setShowFuzzyFinder(!ui.showFuzzyFinder);
        return true;
      }
      if (entries.selectedEntryId !== null) return false;
      focusSearchField();
      return true;
    case 'b':
      ui.toggleSidebar();
      return true;
    case 'Delete':
    case 'Backspace':
      if (feeds.multiSelectedFeedIds.length < 2) return false;
      ui.setShowDeleteConfirm(true);
      return true;
    case 'F2':
      if (feeds.selectedFeedId !== null) {
        const feed = feeds.feeds.find((item) => item.id === feeds.selectedFeedId);
        if (feed) feeds.setEditingFeedId(feed.subscription_id);
        return true;
      }
      if (feeds.selectedCategoryId !== null) {
        const category = feeds.categories.find((item) => item.id === feeds.selectedCategoryId);
        if (category) feeds.setEditingCategoryId(category.id);
        return true;
      }
      return false;
    default:
      return false;
  }
}

function onKeyDown(event: KeyboardEvent): void {
  if (handleShortcut(event)) event.preventDefault();
}

// One listener for the page, installed during the root's first render. An Escape that an overlay
// took (the overlay stack, which sees every press first) is not the shortcut's.
let installed = false;

function install(): void {
  if (installed) return;
  window.addEventListener('keydown', onKeyDown);
  installed = true;
}

function uninstall(): void {
  if (!installed) return;
  window.removeEventListener('keydown', onKeyDown);
  installed = false;
}

export function useKeyboardShortcuts(): void {
  useState(install);
  useEffect(() => {
    install();
    return uninstall;
  }, []);
}

export default useKeyboardShortcuts;
