// The application root: starts the page's data, follows the backend's refresh event and mounts the
// dialogs above the main layout.
import { useEffect } from 'react';
import { listen } from '../api';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';
import AddFeedDialog from './AddFeedDialog';
import FuzzyFinder from './FuzzyFinder';
import MainLayout from './MainLayout';
import SettingsDialog from './SettingsDialog';
import { useKeyboardShortcuts } from './useKeyboardShortcuts';

function report(result: Promise<unknown>): void {
  result.catch((error) => console.error(error));
}

export default function App() {
  useKeyboardShortcuts();
  const showAddFeedDialog = useUiStore((s) => s.showAddFeedDialog);
  const showSettingsDialog = useUiStore((s) => s.showSettingsDialog);

  useEffect(() => {
    const ui = useUiStore.getState();
    const feeds = useFeedStore.getState();
    report(ui.initTheme());
    report(ui.initExpandedCategories());
    report(feeds.loadFeeds());
    report(feeds.loadCategories());
    report(feeds.loadUnreadCounts());

    const subscription = listen('feeds-refreshed', () => {
      report(useFeedStore.getState().loadUnreadCounts());
    });
    // Without the subscription the page works on; counts change through the user's own actions.
    subscription.catch((error) => console.error(error));
    return () => {
      subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  return (
    <>
      <MainLayout />
      {showAddFeedDialog && <AddFeedDialog />}
      {showSettingsDialog && <SettingsDialog />}
      <FuzzyFinder />
    </>
  );
}
