import { porIdioma } from './linhas.js';

// The update flow: title-bar button and the preferences' section.
export default porIdioma({
  'atualizacao.titulo': ['Atualizações', 'Updates', 'Actualizaciones'],
  'atualizacao.versaoAtual': ['Versão {versao}', 'Version {versao}', 'Versión {versao}'],
  'atualizacao.automatico': [
    'O Nodi procura sozinho a cada 6 horas.',
    'Nodi checks on its own every 6 hours.',
    'Nodi busca solo cada 6 horas.',
  ],
  'atualizacao.emDia': [
    'Você está na versão mais recente.',
    'You have the latest version.',
    'Tienes la versión más reciente.',
  ],
  'atualizacao.procurando': ['Procurando…', 'Checking…', 'Buscando…'],
  'atualizacao.baixando': [
    'Baixando a versão {versao}…',
    'Downloading version {versao}…',
    'Descargando la versión {versao}…',
  ],
  'atualizacao.baixandoPct': [
    'Baixando a versão {versao}… {pct}%',
    'Downloading version {versao}… {pct}%',
    'Descargando la versión {versao}… {pct}%',
  ],
  'atualizacao.pronta': [
    'A versão {versao} está pronta para instalar.',
    'Version {versao} is ready to install.',
    'La versión {versao} está lista para instalar.',
  ],
  'atualizacao.erro': [
    'Não foi possível procurar atualizações. Confira a internet.',
    "Couldn't check for updates. Check your internet connection.",
    'No se pudieron buscar actualizaciones. Revisa tu conexión a internet.',
  ],
  'atualizacao.gravando': [
    'Termine a gravação para atualizar.',
    'Finish the recording to update.',
    'Termina la grabación para actualizar.',
  ],
  'atualizacao.procurar': ['Procurar', 'Check', 'Buscar'],
  'atualizacao.instalar': ['Atualizar agora', 'Update now', 'Actualizar ahora'],
  'atualizacao.novidades': ['Novidades da {versao}', "What's new in {versao}", 'Novedades de la {versao}'],
  'atualizacao.botaoBarra': ['Atualizar para {versao}', 'Update to {versao}', 'Actualizar a la {versao}'],
  'atualizacao.botaoBarraDica': [
    'Fecha o Nodi, instala a versão {versao} e abre de novo.',
    'Closes Nodi, installs version {versao} and opens it again.',
    'Cierra Nodi, instala la versión {versao} y lo abre de nuevo.',
  ],
});
