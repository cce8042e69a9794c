import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import App from './App';
import { I18nProvider } from './i18n/I18nProvider';
import { startCalls } from './ipc/startCalls';
import './styles/fonts.css';
import './styles/base.css';
import './styles/shell.css';
import './styles/library.css';
import './styles/pages.css';
import './styles/settings.css';
import './styles/onboarding.css';

const root = document.getElementById('root');
if (root) {
  // Out before the first render, which takes longer than the core takes to answer them.
  const start = startCalls();
  createRoot(root).render(
    <StrictMode>
      <I18nProvider>
        <App start={start} />
      </I18nProvider>
    </StrictMode>,
  );
}
