// Puts the three stores back to their initial state and forgets all calls, before each store test.
import { useEntryStore } from '../../src/stores/entryStore';
import { useFeedStore } from '../../src/stores/feedStore';
import { useUiStore } from '../../src/stores/uiStore';
import { resetCalls } from './deferredApi';

const initial = {
  entries: useEntryStore.getState(),
  feeds: useFeedStore.getState(),
  ui: useUiStore.getState(),
};

export function resetStores(): void {
  resetCalls();
  useEntryStore.setState(initial.entries, true);
  useFeedStore.setState(initial.feeds, true);
  useUiStore.setState(initial.ui, true);
}
