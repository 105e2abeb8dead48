// The application root: starts the page's data and follows the backend's periodic refresh.
import { useEffect } from 'react';
import { listen } from '../api';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';

export default function App() {
  useEffect(() => {
    const ui = useUiStore.getState();
    const feeds = useFeedStore.getState();
    // Side by side, none awaited: each answer is written as it arrives.
    void ui.initTheme();
    void ui.initExpandedCategories();
    void feeds.loadFeeds();
    void feeds.loadCategories();
    void feeds.loadUnreadCounts();
    const subscription = listen('feeds-refreshed', () => {
      void useFeedStore.getState().loadUnreadCounts();
    });
    return () => {
      // Also removes a subscription that completes after unmounting; without one there is nothing to do.
      subscription.then((unlisten) => unlisten()).catch(() => {});
    };
  }, []);

  // The panes of the main layout come with the views.
  return <div className="flex h-full" />;
}
