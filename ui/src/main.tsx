// Page entry: shows the desktop's colour preference at once, then renders the application root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import App from './components/App';
import { applyTheme } from './stores/uiStore';

// The stored theme arrives with initTheme; until then the desktop's preference is shown, unwatched.
applyTheme('system');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
