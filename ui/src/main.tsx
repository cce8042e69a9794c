import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import App from './App';
import { I18nProvider } from './i18n/I18nProvider';
import { startCalls, takeStartAnswers } from './ipc/startCalls';
import './styles/fonts.css';
import './styles/base.css';
import './styles/shell.css';
import './styles/library.css';
import './styles/pages.css';
import './styles/settings.css';
import './styles/onboarding.css';

const root = document.getElementById('root');
if (root) {
  // Taken from the page when the shell gave them, else out before the first render, which takes
  // longer than the core takes to answer them.
  const start = startCalls(takeStartAnswers());
  const app = createRoot(root);
  // Rendered within this script rather than in a later task: with the answers given, the first
  // rows are in the document when the page's load ends, and so in the first frame drawn.
  flushSync(() =>
    app.render(
      <StrictMode>
        <I18nProvider>
          <App start={start} />
        </I18nProvider>
      </StrictMode>,
    ),
  );
}
